// The USB port's device hooks on Linux: the queue's usb:// identity from CUPS, resolved to the
// machine's usbfs node at each open and reached with libusb.
#include "transport/usb_remote_control_port.h"

#include <optional>

#include "platform/text.h"
#include "transport/linux/usb_device_lookup.h"
#include "transport/linux/usb_printer_device.h"

namespace {

// The request's value as a vendor command block carries it, high byte first after the request.
std::uint16_t BlockValue(const std::uint8_t* block)
{
    return static_cast<std::uint16_t>(block[1] << 8 | block[2]);
}

} // namespace

CUSBRemoteControlPort::CUSBRemoteControlPort(bool asynchronous)
    : m_bAsynchronous(asynchronous)
    , m_nLockLevel(0)
    , m_nLastJobId(0)
    , m_lastCause(FailureCause::kNone)
{
}

CUSBRemoteControlPort::~CUSBRemoteControlPort() = default;

// In asynchronous mode the write is still carried out before this returns: libusb gives no
// transfer that may outlive its buffer, and no controller uses that mode.
bool CUSBRemoteControlPort::BulkWrite(const void* data, int length)
{
    if (!m_pDevice || length < 0) {
        return false;
    }
    const bool written = m_pDevice->BulkWrite(data, length);
    RecordDeviceCause(*m_pDevice);
    return written;
}

int CUSBRemoteControlPort::BulkRead(void* buffer, int length)
{
    if (m_bAsynchronous || !m_pDevice || length < 0) {
        return -1;
    }
    const int count = m_pDevice->BulkRead(buffer, length);
    RecordDeviceCause(*m_pDevice);
    return count;
}

// Opens the queue's device on its own and closes it again; the port's device is not touched.
bool CUSBRemoteControlPort::DeviceOpens(const std::wstring& printerName)
{
    std::wstring path;
    return LookUpPath(printerName, path) && OpenPrinterDevice(path) != nullptr;
}

void CUSBRemoteControlPort::RecordDeviceCause(const CUsbPrinterDevice& device)
{
    RecordCause(device.LastFailureCause());
}

bool CUSBRemoteControlPort::OpenDevice(const std::wstring& /*name*/, const std::wstring& path)
{
    m_pDevice = OpenPrinterDevice(path);
    return m_pDevice != nullptr;
}

// The path is the device's stable identity; it is resolved to the node the device has now, and
// the device behind the opened node must say that it is that device.
std::unique_ptr<CUsbPrinterDevice> CUSBRemoteControlPort::OpenPrinterDevice(const std::wstring& path)
{
    const std::string identity = WideToUtf8(path);
    const std::optional<SUsbDeviceUri> uri = ParseUsbDeviceUri(identity);
    std::string node;
    if (!uri || !FindUsbDeviceNode(identity, node)) {
        RecordCause(FailureCause::kNoDevice);
        return nullptr;
    }
    FailureCause cause = FailureCause::kNone;
    std::unique_ptr<CUsbPrinterDevice> device = CUsbPrinterDevice::Open(node, cause);
    RecordCause(cause);
    if (!device) {
        return nullptr;
    }
    char id[kDeviceIdBufferSize] = {};
    if (!QueryPrinterDeviceId(*device, id, kDeviceIdQuerySize)) {
        return nullptr;
    }
    // A device ID that is malformed or another device's.
    if (!DeviceIdNamesDevice(id, *uri)) {
        RecordCause(FailureCause::kBadReply);
        return nullptr;
    }
    return device;
}

bool CUSBRemoteControlPort::CloseDevice()
{
    m_pDevice.reset();
    return true;
}

bool CUSBRemoteControlPort::IsDeviceOpen() const
{
    return m_pDevice != nullptr;
}

bool CUSBRemoteControlPort::QueryDeviceId(void* buffer, int size)
{
    return m_pDevice && QueryPrinterDeviceId(*m_pDevice, buffer, size);
}

bool CUSBRemoteControlPort::QueryPrinterDeviceId(CUsbPrinterDevice& device, void* buffer, int size)
{
    std::uint8_t reply[kDeviceIdReplySize];
    const auto interface = static_cast<std::uint16_t>(device.InterfaceNumber() << 8 | device.AlternateSetting());
    const int count = device.ControlIn(kRequestTypeClassInterfaceIn, kRequestGetDeviceId, device.ConfigurationIndex(),
                                       interface, reply, kDeviceIdReplySize);
    RecordDeviceCause(device);
    return CopyDeviceIdText(reply, count, buffer, size);
}

int CUSBRemoteControlPort::IssueVendorGetCommand(const std::uint8_t (&block)[3], void* buffer, std::uint16_t length)
{
    if (!m_pDevice) {
        return -1;
    }
    const int count = m_pDevice->ControlIn(kRequestTypeVendorInterfaceIn, block[0], BlockValue(block),
                                           m_pDevice->InterfaceNumber(), buffer, length);
    RecordDeviceCause(*m_pDevice);
    return count;
}

bool CUSBRemoteControlPort::IssueVendorSetCommand(const std::uint8_t* block, int blockLength)
{
    if (!m_pDevice) {
        return false;
    }
    const bool taken = m_pDevice->ControlOut(kRequestTypeVendorInterfaceOut, block[0], BlockValue(block),
                                             m_pDevice->InterfaceNumber(), block,
                                             static_cast<std::uint16_t>(blockLength));
    RecordDeviceCause(*m_pDevice);
    return taken;
}
