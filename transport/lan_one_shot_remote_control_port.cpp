#include "transport/lan_one_shot_remote_control_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "protocol/remote_request.h"
#include "trace/trace_log.h"
#include "transport/system_failure_cause.h"

namespace {

constexpr const wchar_t* kPortName = L"LANOneShotRemote";
constexpr const wchar_t* kAccessLockPrefix = L"Global\\RemoteController ";
constexpr std::uint32_t kOpenLockTimeout = 10000;
constexpr std::uint32_t kVendorLockTimeout = 100;
constexpr std::uint32_t kBusyRetryPause = 100;
constexpr int kMaxBusyRetries = 11;
constexpr int kStatusSize = 8;
constexpr int kSendFilePieceSize = 32768;
// The drain after the end of sending lasts at most this many receive time-outs in all: a silent
// machine is still waited for one, and a machine that trickles cannot hold the access lock.
constexpr std::uint32_t kDrainDeadlineTimeouts = 2;

// Where the fields of a received frame start.
constexpr std::size_t kKindOffset = kLanFrameHeaderSize;
constexpr std::size_t kCodeOffset = kKindOffset + 1;
constexpr std::size_t kStatusOffset = kCodeOffset + 2;
constexpr std::size_t kVendorDataOffset = kLanFrameHeaderSize + kLanVendorHeaderSize;
constexpr std::size_t kBulkDataOffset = kKindOffset + 1;
constexpr std::size_t kChecksumSize = kLanFrameOverhead - kLanFrameHeaderSize;

std::uint8_t HighByte(unsigned value)
{
    return static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t LowByte(unsigned value)
{
    return static_cast<std::uint8_t>(value);
}

// A length and the buffer it describes as callers may give them: never negative, and a buffer
// wherever there are bytes.
bool IsUsableBuffer(const void* buffer, int length)
{
    return length >= 0 && (length == 0 || buffer != nullptr);
}

std::vector<std::uint8_t> VendorFrame(std::uint16_t request, std::uint8_t direction, const void* data, std::size_t size)
{
    return BuildLanFrame(BuildLanVendorPayload(request, direction, static_cast<const std::uint8_t*>(data), size));
}

// A vendor reply (already a whole frame of the vendor kind) long enough for its code and status,
// with no data when none may come, and echoing the request's code.
bool IsVendorReplyTo(std::uint16_t request, const std::vector<std::uint8_t>& reply, bool withData)
{
    const bool sized = withData ? reply.size() >= kLanVendorFrameOverhead : reply.size() == kLanVendorFrameOverhead;
    return sized && (reply[kCodeOffset] << 8 | reply[kCodeOffset + 1]) == request;
}

// Copies the data of a received frame, which runs from the offset (inside the frame) up to its
// checksum, but at most length bytes; the count copied.
int CopyReplyData(const std::vector<std::uint8_t>& reply, std::size_t offset, void* buffer, int length)
{
    const std::size_t count = std::min(reply.size() - kChecksumSize - offset, static_cast<std::size_t>(length));
    if (count > 0) {
        std::memcpy(buffer, reply.data() + offset, count);
    }
    return static_cast<int>(count);
}

} // namespace

CLANOneShotRemoteControlPort::CLANOneShotRemoteControlPort(std::uint32_t timeoutMilliseconds, std::uint16_t controlPort,
                                                           std::uint16_t dataPort)
    : m_bOpen(false)
    , m_nLockLevels(0)
    , m_dwTimeout(timeoutMilliseconds)
    , m_nControlPort(controlPort)
    , m_nDataPort(dataPort)
    , m_lastCause(FailureCause::kNone)
{
}

CLANOneShotRemoteControlPort::~CLANOneShotRemoteControlPort()
{
    CLANOneShotRemoteControlPort::Close();
}

bool CLANOneShotRemoteControlPort::Open()
{
    if (m_bOpen) {
        return true;
    }
    if (!m_hLockMutex) {
        auto lock = std::make_unique<CNamedLock>(kAccessLockPrefix + std::wstring(GetName()) + L" " + m_strAddress);
        if (!lock->IsValid()) {
            return Fail(FailureCause::kOther);
        }
        m_hLockMutex = std::move(lock);
    }
    if (!m_hLockMutex->Wait(kOpenLockTimeout)) {
        return Fail(FailureCause::kBusy);
    }
    // A closed port holds no level, so the test connection never replaces one in use.
    if (ConnectControl()) {
        ShutdownControl();
        m_bOpen = true;
    }
    m_hLockMutex->Release();
    return m_bOpen;
}

bool CLANOneShotRemoteControlPort::Close()
{
    while (m_nLockLevels > 0) {
        Unlock();
    }
    m_bOpen = false;
    return true;
}

bool CLANOneShotRemoteControlPort::IsConnected()
{
    std::uint8_t status[kStatusSize];
    return VendorRead(kRequestStatus, status, kStatusSize) == kStatusSize;
}

bool CLANOneShotRemoteControlPort::EnsureConnected()
{
    if (!m_bOpen) {
        return false;
    }
    if (IsConnected()) {
        return true;
    }
    // Without a level there is no connection to renew: the next request makes its own.
    if (m_nLockLevels == 0) {
        return false;
    }
    m_socket.Close();
    return ConnectControl();
}

bool CLANOneShotRemoteControlPort::SendFile(CFile& source, const wchar_t* /*documentName*/)
{
    CSocket socket = CSocket::CreateTcp();
    if (!socket.IsValid()) {
        return FailWithSystemError("socket", m_nDataPort);
    }
    if (!ConnectSocket(socket, m_nDataPort)) {
        return false;
    }
    std::vector<std::uint8_t> piece(kSendFilePieceSize);
    int count;
    while ((count = source.Read(piece.data(), kSendFilePieceSize)) > 0) {
        if (!socket.SendAll(piece.data(), static_cast<std::size_t>(count))) {
            return FailWithSystemError("send", m_nDataPort);
        }
    }
    // A source that cannot be read is not a source that has ended.
    return count == 0 || Fail(FailureCause::kOther);
}

bool CLANOneShotRemoteControlPort::VendorWrite(std::uint16_t request, const void* data, int length)
{
    if (!m_bOpen || !IsUsableBuffer(data, length) || static_cast<std::size_t>(length) > kLanMaxVendorData) {
        return false;
    }
    Frame reply;
    return VendorExchange(request, VendorFrame(request, kLanDirectionWrite, data, static_cast<std::size_t>(length)),
                          false, reply);
}

int CLANOneShotRemoteControlPort::VendorRead(std::uint16_t request, void* buffer, int length)
{
    if (!m_bOpen || !IsUsableBuffer(buffer, length) || static_cast<std::size_t>(length) > kLanMaxVendorData) {
        return -1;
    }
    const std::uint8_t wanted[] = {HighByte(static_cast<unsigned>(length)), LowByte(static_cast<unsigned>(length))};
    Frame reply;
    if (!VendorExchange(request, VendorFrame(request, kLanDirectionRead, wanted, sizeof wanted), true, reply)) {
        return -1;
    }
    if (reply.size() <= kLanVendorFrameOverhead) {
        Fail(FailureCause::kBadReply);
        return -1;
    }
    return CopyReplyData(reply, kVendorDataOffset, buffer, length);
}

bool CLANOneShotRemoteControlPort::BulkWrite(const void* data, int length)
{
    if (!m_bOpen || !IsUsableBuffer(data, length)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto size = static_cast<std::size_t>(length);
    for (std::size_t sent = 0; sent < size;) {
        const std::size_t chunk = std::min(size - sent, kLanMaxBulkChunk);
        Frame reply;
        if (!Exchange(BuildLanFrame(BuildLanBulkPayload(kLanKindBulkWrite, bytes + sent, chunk)), reply)) {
            return false;
        }
        if (reply.size() != kLanBulkFrameOverhead) {
            return Fail(FailureCause::kBadReply);
        }
        sent += chunk;
    }
    return true;
}

int CLANOneShotRemoteControlPort::BulkRead(void* buffer, int length)
{
    Frame reply;
    if (!m_bOpen || !IsUsableBuffer(buffer, length) || !Exchange(BuildLanFrame(BuildLanBulkPayload(kLanKindBulkRead)), reply)) {
        return -1;
    }
    return CopyReplyData(reply, kBulkDataOffset, buffer, length);
}

const wchar_t* CLANOneShotRemoteControlPort::GetName()
{
    return kPortName;
}

bool CLANOneShotRemoteControlPort::Lock(std::uint32_t timeoutMilliseconds)
{
    if (!m_bOpen) {
        return false;
    }
    // Another port has held the machine for the whole wait.
    if (!m_hLockMutex->Wait(timeoutMilliseconds)) {
        return Fail(FailureCause::kBusy);
    }
    if (m_nLockLevels > 0 || ConnectControl()) {
        ++m_nLockLevels;
        return true;
    }
    m_hLockMutex->Release();
    return false;
}

// An Unlock without a level must not wrap the count round to four billion levels.
void CLANOneShotRemoteControlPort::Unlock()
{
    if (m_nLockLevels == 0) {
        return;
    }
    if (--m_nLockLevels == 0) {
        ShutdownControl();
    }
    m_hLockMutex->Release();
}

FailureCause CLANOneShotRemoteControlPort::GetLastFailureCause()
{
    return m_lastCause;
}

SendState CLANOneShotRemoteControlPort::GetLastSendState()
{
    return SendState::kUnknown;
}

bool CLANOneShotRemoteControlPort::CancelLastSend()
{
    return false;
}

const wchar_t* CLANOneShotRemoteControlPort::GetAddress()
{
    return m_strAddress.c_str();
}

void CLANOneShotRemoteControlPort::SetAddress(const std::wstring& address)
{
    m_strAddress = address;
}

bool CLANOneShotRemoteControlPort::ConnectControl()
{
    m_socket = CSocket::CreateTcp();
    if (!m_socket.IsValid()) {
        return FailWithSystemError("socket", m_nControlPort);
    }
    if (ConnectSocket(m_socket, m_nControlPort)) {
        return true;
    }
    m_socket.Close();
    return false;
}

bool CLANOneShotRemoteControlPort::ConnectSocket(CSocket& socket, std::uint16_t port)
{
    SIpv4Endpoint endpoint;
    // A name that does not resolve names no machine.
    if (!ResolveIpv4(WideToAnsi(m_strAddress), port, endpoint)) {
        return Fail(FailureCause::kNoDevice);
    }
    const bool connected = socket.ConnectWithTimeout(endpoint, m_dwTimeout);
    const int error = errno;
    const FailureCause cause = connected ? FailureCause::kNone : CauseOfSystemError(error);
    if (!connected) {
        NoteSystemError("connect", port, error);
    }
    socket.SetTimeouts(m_dwTimeout);
    m_lastCause = cause;
    return connected;
}

void CLANOneShotRemoteControlPort::ShutdownControl()
{
    if (m_socket.ShutdownSending()) {
        DrainControl();
    }
    m_socket.Close();
}

void CLANOneShotRemoteControlPort::DrainControl()
{
    // The machine closes once it has seen the end; what it still sends is of no use.
    const std::uint32_t deadline = m_dwTimeout * kDrainDeadlineTimeouts;
    const std::uint32_t start = GetTickCount();
    std::uint8_t drained[kLanMaxFrameSize];
    for (std::uint32_t passed = 0; passed < deadline; passed = TicksSince(start)) {
        if (m_socket.WaitReadable(std::min(deadline - passed, m_dwTimeout)) != 1 ||
            m_socket.Receive(drained, sizeof drained) <= 0) {
            return;
        }
    }
}

bool CLANOneShotRemoteControlPort::Exchange(const Frame& request, Frame& reply)
{
    reply.assign(kLanMaxFrameSize, 0);
    if (!m_socket.SendAll(request.data(), request.size())) {
        reply.clear();
        return FailWithSystemError("send", m_nControlPort);
    }
    const long received = m_socket.Receive(reply.data(), reply.size());
    if (received < 0) {
        reply.clear();
        return FailWithSystemError("receive", m_nControlPort);
    }
    reply.resize(static_cast<std::size_t>(received));
    // The machine has closed the connection.
    if (received == 0) {
        return Fail(FailureCause::kGone);
    }
    // Without a payload the byte at the kind's place is the checksum.
    if (!IsValidLanFrame(reply.data(), reply.size()) || reply.size() <= kLanFrameOverhead ||
        reply[kKindOffset] != request[kKindOffset]) {
        return Fail(FailureCause::kBadReply);
    }
    m_lastCause = FailureCause::kNone;
    return true;
}

bool CLANOneShotRemoteControlPort::VendorExchange(std::uint16_t request, const Frame& frame, bool withData, Frame& reply)
{
    for (int retries = 0;; ++retries) {
        if (!Lock(kVendorLockTimeout)) {
            return false;
        }
        const bool exchanged = Exchange(frame, reply);
        Unlock();
        if (!exchanged) {
            return false;
        }
        if (!IsVendorReplyTo(request, reply, withData)) {
            return Fail(FailureCause::kBadReply);
        }
        const std::uint8_t status = reply[kStatusOffset];
        if (status == kLanStatusDone) {
            return true;
        }
        if (status != kLanStatusBusy) {
            return Fail(FailureCause::kOther);
        }
        if (retries == kMaxBusyRetries) {
            return Fail(FailureCause::kBusy);
        }
        Sleep(kBusyRetryPause);
    }
}

bool CLANOneShotRemoteControlPort::Fail(FailureCause cause)
{
    m_lastCause = cause;
    return false;
}

bool CLANOneShotRemoteControlPort::FailWithSystemError(const char* call, std::uint16_t port)
{
    const int error = errno;
    NoteSystemError(call, port, error);
    return Fail(CauseOfSystemError(error));
}

void CLANOneShotRemoteControlPort::NoteSystemError(const char* call, std::uint16_t port, int error) const
{
    if (IsTraced(TraceDomain::kLan)) {
        TraceSystemNote(TraceDomain::kLan, std::string(call) + " " + WideToUtf8(m_strAddress) + ":" + std::to_string(port),
                        SystemErrorText(static_cast<unsigned long>(error)));
    }
}
