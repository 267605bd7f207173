#include "simulation/usb_remote_port_simulator.h"

#include "platform/file.h"

CUSBRemotePortSimulator::CUSBRemotePortSimulator()
    : CUSBRemoteControlPort(false)
    , m_hNotifyWindow(0)
    , m_hMapping(kNoSharedMemory)
{
}

CUSBRemotePortSimulator::~CUSBRemotePortSimulator()
{
    if (m_hMapping != kNoSharedMemory) {
        m_channel.Release(m_hMapping);
    }
}

bool CUSBRemotePortSimulator::SendFile(CFile& source, const wchar_t* /*documentName*/)
{
    const bool sent = m_channel.SendOutputFile(source.GetFilePath());
    RecordExchange(sent);
    return sent;
}

bool CUSBRemotePortSimulator::BulkWrite(const void* data, int length)
{
    const auto* bytes = static_cast<const std::byte*>(data);
    int sent = 0;
    while (sent < length) {
        const int count = m_channel.BulkOut(bytes + sent, length - sent);
        RecordExchange(count >= 0);
        if (count < 0) {
            return false;
        }
        sent += count;
    }
    return true;
}

int CUSBRemotePortSimulator::BulkRead(void* buffer, int length)
{
    const int count = m_channel.BulkIn(buffer, length);
    RecordExchange(count >= 0);
    return count;
}

SendState CUSBRemotePortSimulator::GetLastSendState()
{
    return SendState::kUnknown;
}

bool CUSBRemotePortSimulator::CancelLastSend()
{
    return false;
}

void CUSBRemotePortSimulator::SetNotifyWindow(NoticeTarget window)
{
    m_hNotifyWindow = window;
}

bool CUSBRemotePortSimulator::FindDevicePath(const std::wstring& /*name*/, std::wstring& /*path*/)
{
    return true;
}

bool CUSBRemotePortSimulator::OpenDevice(const std::wstring& name, const std::wstring& /*path*/)
{
    m_hMapping = m_channel.Attach(name, m_hNotifyWindow);
    RecordCause(m_hMapping == kNoSharedMemory ? FailureCause::kNoDevice : FailureCause::kNone);
    return m_hMapping != kNoSharedMemory;
}

bool CUSBRemotePortSimulator::CloseDevice()
{
    m_channel.Detach(m_hMapping);
    m_hMapping = kNoSharedMemory;
    return true;
}

bool CUSBRemotePortSimulator::IsDeviceOpen() const
{
    return m_hMapping != kNoSharedMemory;
}

bool CUSBRemotePortSimulator::QueryDeviceId(void* buffer, int size)
{
    std::uint8_t reply[kDeviceIdReplySize];
    const int count = m_channel.ControlIn(kRequestTypeClassInterfaceIn, kRequestGetDeviceId, 0, 0, reply,
                                          kDeviceIdReplySize);
    RecordExchange(count >= 0);
    return CopyDeviceIdText(reply, count, buffer, size);
}

int CUSBRemotePortSimulator::VendorGet(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                                       int length)
{
    const int count = m_channel.ControlIn(kRequestTypeVendorInterfaceIn, request, value, index, buffer,
                                          static_cast<std::uint16_t>(length));
    RecordExchange(count >= 0);
    return count;
}

bool CUSBRemotePortSimulator::VendorSet(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                        const void* data, int length)
{
    const bool taken = m_channel.ControlOut(kRequestTypeVendorInterfaceOut, request, value, index, data,
                                            static_cast<std::uint16_t>(length));
    RecordExchange(taken);
    return taken;
}

void CUSBRemotePortSimulator::RecordExchange(bool succeeded)
{
    RecordCause(succeeded ? FailureCause::kNone : FailureCause::kGone);
}
