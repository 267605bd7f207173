// The USB port's device hooks on Windows: the device interface path found through the registry,
// opened like a file, with the printer-class driver's device controls for the vendor requests and
// the device ID.
#include "transport/usb_remote_control_port.h"

#include "platform/win32/windows_api.h"

#include <winioctl.h>
#include <ntddpar.h>
#include <usbprint.h>

#include "transport/windows/usb_printer_device.h"

CUSBRemoteControlPort::CUSBRemoteControlPort(bool asynchronous)
    : m_bAsynchronous(asynchronous)
    , m_nLockLevel(0)
    , m_nLastJobId(0)
    , m_lastCause(FailureCause::kNone)
{
}

CUSBRemoteControlPort::~CUSBRemoteControlPort() = default;

// In asynchronous mode the write is waited for all the same: the caller's buffer must outlive it.
bool CUSBRemoteControlPort::BulkWrite(const void* data, int length)
{
    if (!m_pDevice || length < 0) {
        return false;
    }
    const bool written = m_pDevice->Write(data, static_cast<DWORD>(length));
    RecordDeviceCause(*m_pDevice);
    return written;
}

int CUSBRemoteControlPort::BulkRead(void* buffer, int length)
{
    if (m_bAsynchronous || !m_pDevice || length < 0) {
        return -1;
    }
    const int count = m_pDevice->Read(buffer, static_cast<DWORD>(length));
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

std::unique_ptr<CUsbPrinterDevice> CUSBRemoteControlPort::OpenPrinterDevice(const std::wstring& path)
{
    FailureCause cause = FailureCause::kNone;
    std::unique_ptr<CUsbPrinterDevice> device = CUsbPrinterDevice::Open(path, m_bAsynchronous, cause);
    RecordCause(cause);
    return device;
}

bool CUSBRemoteControlPort::CloseDevice()
{
    const bool closed = m_pDevice->Close();
    m_pDevice.reset();
    return closed;
}

bool CUSBRemoteControlPort::IsDeviceOpen() const
{
    return m_pDevice != nullptr;
}

// The driver gives the device ID without its length prefix.
bool CUSBRemoteControlPort::QueryDeviceId(void* buffer, int size)
{
    return m_pDevice && QueryPrinterDeviceId(*m_pDevice, buffer, size);
}

bool CUSBRemoteControlPort::QueryPrinterDeviceId(CUsbPrinterDevice& device, void* buffer, int size)
{
    const int count = device.Control(IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, buffer, static_cast<DWORD>(size));
    RecordDeviceCause(device);
    return count >= 0;
}

int CUSBRemoteControlPort::IssueVendorGetCommand(const std::uint8_t (&block)[3], void* buffer, std::uint16_t length)
{
    if (!m_pDevice) {
        return -1;
    }
    const int count = m_pDevice->Control(IOCTL_USBPRINT_VENDOR_GET_COMMAND, block, sizeof block, buffer, length);
    RecordDeviceCause(*m_pDevice);
    return count;
}

bool CUSBRemoteControlPort::IssueVendorSetCommand(const std::uint8_t* block, int blockLength)
{
    if (!m_pDevice) {
        return false;
    }
    const int count = m_pDevice->Control(IOCTL_USBPRINT_VENDOR_SET_COMMAND, block, static_cast<DWORD>(blockLength),
                                         nullptr, 0);
    RecordDeviceCause(*m_pDevice);
    return count >= 0;
}
