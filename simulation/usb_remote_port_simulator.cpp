#include "simulation/usb_remote_port_simulator.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace {

// Printer-class GET_DEVICE_ID: class request to the interface, machine to host.
constexpr std::uint8_t kRequestTypeClassInterfaceIn = 0xA1;
constexpr std::uint8_t kRequestGetDeviceId = 0;
constexpr std::uint16_t kDeviceIdReplySize = 4092;
// Of the reply, at most this much is used, so the text and its zero fit the caller's 4093 bytes.
constexpr int kDeviceIdReplyUsed = 4091;
constexpr int kDeviceIdPrefixSize = 2;
// Vendor request to the interface; the channel sets or clears the direction bit itself.
constexpr std::uint8_t kRequestTypeVendorInterface = 0x41;

} // namespace

CUSBRemotePortSimulator::CUSBRemotePortSimulator()
    : CUSBRemoteControlPort(false)
    , m_hNotifyWindow(0)
{
}

CUSBRemotePortSimulator::~CUSBRemotePortSimulator()
{
    if (m_hDevice != kInvalidDeviceHandle) {
        m_channel.Release(static_cast<SharedMemoryHandle>(m_hDevice));
        m_hDevice = kInvalidDeviceHandle;
    }
}

bool CUSBRemotePortSimulator::SendFile(CFile& source, const wchar_t* /*documentName*/)
{
    return m_channel.SendOutputFile(source.GetFilePath());
}

bool CUSBRemotePortSimulator::BulkWrite(const void* data, int length)
{
    const auto* bytes = static_cast<const std::byte*>(data);
    int sent = 0;
    while (sent < length) {
        const int count = m_channel.BulkOut(bytes + sent, length - sent);
        if (count < 0) {
            return false;
        }
        sent += count;
    }
    return true;
}

int CUSBRemotePortSimulator::BulkRead(void* buffer, int length)
{
    return m_channel.BulkIn(buffer, length);
}

void CUSBRemotePortSimulator::SetNotifyWindow(NoticeTarget window)
{
    m_hNotifyWindow = window;
}

bool CUSBRemotePortSimulator::FindDevicePath(const std::wstring& /*name*/, std::wstring& /*path*/)
{
    return true;
}

DeviceHandle CUSBRemotePortSimulator::OpenDevice(const std::wstring& name, const std::wstring& /*path*/)
{
    const SharedMemoryHandle mapping = m_channel.Attach(name, m_hNotifyWindow);
    return mapping == kNoSharedMemory ? kInvalidDeviceHandle : mapping;
}

bool CUSBRemotePortSimulator::CloseDevice(DeviceHandle handle)
{
    m_channel.Detach(static_cast<SharedMemoryHandle>(handle));
    return true;
}

bool CUSBRemotePortSimulator::QueryDeviceId(DeviceHandle /*handle*/, void* buffer, int size)
{
    std::byte reply[kDeviceIdReplySize];
    const int count = m_channel.ControlIn(kRequestTypeClassInterfaceIn, kRequestGetDeviceId, 0, 0, reply,
                                          kDeviceIdReplySize);
    if (count < 0 || size <= 0) {
        return false;
    }
    const int textLength = std::min(std::max(std::min(count, kDeviceIdReplyUsed) - kDeviceIdPrefixSize, 0), size - 1);
    auto* out = static_cast<std::byte*>(buffer);
    std::memcpy(out, reply + kDeviceIdPrefixSize, textLength);
    out[textLength] = std::byte{0};
    return true;
}

int CUSBRemotePortSimulator::VendorGet(DeviceHandle /*handle*/, std::uint8_t request, std::uint16_t value,
                                       std::uint16_t index, void* buffer, int length)
{
    return m_channel.ControlIn(kRequestTypeVendorInterface, request, value, index, buffer,
                               static_cast<std::uint16_t>(length));
}

bool CUSBRemotePortSimulator::VendorSet(DeviceHandle /*handle*/, std::uint8_t request, std::uint16_t value,
                                        std::uint16_t index, const void* data, int length)
{
    return m_channel.ControlOut(kRequestTypeVendorInterface, request, value, index, data,
                                static_cast<std::uint16_t>(length));
}

int CUSBRemotePortSimulator::IssueVendorGetCommand(DeviceHandle handle, const std::uint8_t (&block)[3], void* buffer,
                                                   std::uint16_t length)
{
    return VendorGet(handle, block[0], static_cast<std::uint16_t>(block[1] << 8 | block[2]), 0, buffer, length);
}

bool CUSBRemotePortSimulator::IssueVendorSetCommand(DeviceHandle handle, const std::uint8_t* block, int blockLength)
{
    return VendorSet(handle, block[0], static_cast<std::uint16_t>(block[1] << 8 | block[2]), 0,
                     block + kVendorSetHeaderSize, blockLength - kVendorSetHeaderSize);
}
