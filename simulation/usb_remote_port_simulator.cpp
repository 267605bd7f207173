/*
 * Carries the USB port's device operations over m_channel to a simulated machine. OpenDevice
 * attaches and keeps the mapping in m_hMapping, which is also the open flag, until CloseDevice or
 * the destructor gives it up. Exchanges record their outcome as a cause, and a success clears the
 * cause of an earlier failure. The notice target is passed on only in OpenDevice, so a target set
 * later waits for the next attach.
 */
#include "simulation/usb_remote_port_simulator.h"

#include <vector>

#include "platform/file.h"
#include "platform/private_temp_file.h"

namespace {

constexpr int kCopyPiece = 65536;

// The rest of the source, from its position, in a private file. False when the source cannot be
// read or the file cannot be written.
bool CopyToPrivateFile(CFile& source, CPrivateTempFile& copy)
{
    if (!copy.Create("trv61kz-job-", "image.bin")) {
        return false;
    }
    std::vector<std::byte> piece(kCopyPiece);
    for (;;) {
        const int count = source.Read(piece.data(), kCopyPiece);
        // A negative count is a read error and zero is the end of the source; a short read is
        // simply written and the loop goes on.
        if (count < 0 || (count > 0 && !copy.Write(piece.data(), static_cast<std::size_t>(count)))) {
            return false;
        }
        if (count == 0) {
            // The result of closing counts too: a copy that did not close properly is not handed
            // over.
            return copy.Close();
        }
    }
}

} // namespace

CUSBRemotePortSimulator::CUSBRemotePortSimulator()
    : CUSBRemoteControlPort(false)
    , m_hNotifyWindow(0)
    , m_hMapping(kNoSharedMemory)
{
}

CUSBRemotePortSimulator::~CUSBRemotePortSimulator()
{
    // Covers a port destroyed while still attached; after CloseDevice the handle is
    // kNoSharedMemory and there is nothing to release.
    if (m_hMapping != kNoSharedMemory) {
        m_channel.Release(m_hMapping);
    }
}

bool CUSBRemotePortSimulator::SendFile(CFile& source, const wchar_t* /*documentName*/)
{
    const std::wstring path = source.GetFilePath();
    if (!path.empty()) {
        return SendOutputFile(path);
    }
    // Must stay in scope until SendOutputFile returns, because the simulator gets only the path
    // and the file has to exist until it has answered.
    CPrivateTempFile copy;
    if (!CopyToPrivateFile(source, copy)) {
        RecordCause(FailureCause::kOther);
        return false;
    }
    return SendOutputFile(copy.GetPath());
}

bool CUSBRemotePortSimulator::SendOutputFile(const std::wstring& path)
{
    const bool sent = m_channel.SendOutputFile(path);
    RecordExchange(sent);
    return sent;
}

bool CUSBRemotePortSimulator::BulkWrite(const void* data, int length)
{
    const auto* bytes = static_cast<const std::byte*>(data);
    int sent = 0;
    // The channel may take fewer bytes than offered: if it takes 64 of 100, the next call offers
    // the remaining 36. A count of zero offers the same bytes again; only a negative count gives
    // up. With a length of zero nothing is exchanged and the recorded cause stays as it was.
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
    // Succeeds with the path untouched, which does no harm because OpenDevice ignores it.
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
    // Without this reset IsDeviceOpen would still report an open device, and the destructor would
    // release a mapping already detached.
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
    // The request carries its length in 16 bits, so callers must keep length within 0 to 65535;
    // the same holds for VendorSet.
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
