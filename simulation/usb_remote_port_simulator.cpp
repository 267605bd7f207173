#include "simulation/usb_remote_port_simulator.h"

#include "platform/file.h"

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
    std::uint8_t reply[kDeviceIdReplySize];
    const int count = m_channel.ControlIn(kRequestTypeClassInterfaceIn, kRequestGetDeviceId, 0, 0, reply,
                                          kDeviceIdReplySize);
    return CopyDeviceIdText(reply, count, buffer, size);
}

int CUSBRemotePortSimulator::VendorGet(DeviceHandle /*handle*/, std::uint8_t request, std::uint16_t value,
                                       std::uint16_t index, void* buffer, int length)
{
    return m_channel.ControlIn(kRequestTypeVendorInterfaceIn, request, value, index, buffer,
                               static_cast<std::uint16_t>(length));
}

bool CUSBRemotePortSimulator::VendorSet(DeviceHandle /*handle*/, std::uint8_t request, std::uint16_t value,
                                        std::uint16_t index, const void* data, int length)
{
    return m_channel.ControlOut(kRequestTypeVendorInterfaceOut, request, value, index, data,
                                static_cast<std::uint16_t>(length));
}
