/*
 * Speaks the machine's request and reply protocol over whichever port is current. A command is
 * written as a vendor request and then polled through the status request until it ends; a query is
 * polled until the status shows reply bytes ready, which a separate request fetches. OpenPort has
 * to come first, because its probe sets the byte-order flag that the later word corrections rely
 * on. Exchanges of several steps hold one lock level throughout, so that another process cannot
 * come between a request and its answer.
 */
#include "protocol/remote_controller.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/message.h"
#include "platform/text.h"

namespace {

constexpr std::uint32_t kFirstPause = 5;
constexpr std::uint32_t kPollInterval = 10;
constexpr std::uint32_t kReplyReadyTimeout = 3000;
constexpr std::uint32_t kCommandDoneTimeout = 10000;
constexpr std::uint16_t kByteOrderMarker = 0x1234;
constexpr int kMaxVersionTextIndex = 254;
constexpr int kTextReplySize = 256;
constexpr int kBufferStep = 1024;

// The identity text arrives on the bulk channel in chunks and must end within this many bytes.
constexpr int kDeviceIdCapacity = 2048;
// Empty bulk reads are retried every 10 ms for as long as a command may take to complete.
constexpr int kMaxEmptyDeviceIdReads = kCommandDoneTimeout / kPollInterval;

// One level of the port's access lock for the lifetime of the object, released exactly once.
class CPortLockLevel {
public:
    // Waits up to 10 s for the lock. A failed wait is remembered, so the destructor does not
    // release a level that was never taken.
    explicit CPortLockLevel(IRemoteControlPort* port) : m_pPort(port), m_bHeld(port->Lock(kPortLockTimeout)) {}
    ~CPortLockLevel()
    {
        if (m_bHeld) {
            m_pPort->Unlock();
        }
    }
    CPortLockLevel(const CPortLockLevel&) = delete;
    CPortLockLevel& operator=(const CPortLockLevel&) = delete;

    explicit operator bool() const { return m_bHeld; }

private:
    IRemoteControlPort* m_pPort;
    bool m_bHeld;
};

// Built from single bytes, so the host's own byte order plays no part: bytes 34 12 give 0x1234.
std::uint16_t LittleEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Copies instead of casting the pointer, since a word inside a byte buffer need not be aligned.
// The result is still in the order of the wire.
std::uint32_t LoadWord(const void* bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint16_t LoadHalfWord(const void* bytes)
{
    std::uint16_t half;
    std::memcpy(&half, bytes, sizeof half);
    return half;
}

std::uint32_t ReverseBytes32(std::uint32_t value)
{
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
           ((value & 0xFF000000u) >> 24);
}

std::uint16_t ReverseBytes16(std::uint16_t value)
{
    return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

// The top byte of the flags word counts the reply bytes waiting, 0 to 255: flags 0x05000040 mean 5
// bytes.
std::uint32_t ReadyByteCount(std::uint32_t flags)
{
    return flags >> 24;
}

} // namespace

// Bytes 2 and 3 of the reply hold the marker. Sent as 34 12 it reads 0x1234 and nothing is
// swapped; sent as 12 34 it reads 0x3412 and swapping goes on, as it does for every other value.
bool ProbeSwapsBytes(const unsigned char* reply)
{
    return LittleEndian16(reply + 2) != kByteOrderMarker;
}

RemoteStatus StatusFromReply(const unsigned char* reply, bool swapBytes)
{
    const auto word = [swapBytes](const unsigned char* bytes) {
        return swapBytes ? ReverseBytes32(LoadWord(bytes)) : LoadWord(bytes);
    };
    return {word(reply), word(reply + 4)};
}

CRemoteController::CRemoteController(IRemoteControlPort* port)
    : m_pPort(port), m_bSwapBytes(false), m_nBufferSize(0), m_pCurrentPort(port)
{
}

CRemoteController::~CRemoteController() = default;

// Closes through m_pPort, which may be the recorder, before both pointers move on. The new port is
// neither opened nor probed here, and the byte order of the old one stays in force until the next
// full probe reply. Ports are not owned: the previous one goes back to the caller undeleted.
IRemoteControlPort* CRemoteController::SetPort(IRemoteControlPort* port)
{
    m_pPort->Close();
    IRemoteControlPort* previous = m_pCurrentPort;
    m_pCurrentPort = port;
    m_pPort = port;
    return previous;
}

const char* CRemoteController::DescribeCurrentPort(TraceDomain& domain)
{
    domain = TraceDomain::kUsb;
    return "port";
}

bool CRemoteController::ClosePort()
{
    return m_pPort->Close();
}

bool CRemoteController::OpenPort()
{
    // Starting from the bare port each time drops a recorder left from an earlier opening once
    // tracing is off.
    m_pPort = m_pCurrentPort;
    if (IsTracing()) {
        TraceDomain domain;
        const char* kind = DescribeCurrentPort(domain);
        m_tracingPort.Wrap(m_pCurrentPort, kind, domain);
        m_pPort = &m_tracingPort;
    }
    if (!m_pPort->Open()) {
        return false;
    }
    // The answer is read low byte first whatever the marker says, so 01 00 34 12 and 01 00 12 34
    // are both accepted, the second with swapping on. Any other answer closes the port again.
    if (ProbeByteOrder() != 1) {
        m_pPort->Close();
        return false;
    }
    return true;
}

std::uint16_t CRemoteController::ProbeByteOrder()
{
    CPortLockLevel level(m_pPort);
    if (!level) {
        return 0xFFFF;
    }
    unsigned char reply[4] = {};
    // A failed or short read returns before the flag is set, so the byte order known so far stays.
    if (m_pPort->VendorRead(kRequestByteOrder, reply, sizeof reply) != sizeof reply) {
        return 0xFFFF;
    }
    m_bSwapBytes = ProbeSwapsBytes(reply);
    return LittleEndian16(reply);
}

bool CRemoteController::IsPortConnected()
{
    return m_pPort->IsConnected();
}

bool CRemoteController::SendFile(CFile& source, const wchar_t* documentName)
{
    return m_pPort->SendFile(source, documentName);
}

SendState CRemoteController::GetLastSendState()
{
    return m_pPort->GetLastSendState();
}

bool CRemoteController::CancelLastSend()
{
    return m_pPort->CancelLastSend();
}

FailureCause CRemoteController::GetLastFailureCause()
{
    return m_pPort->GetLastFailureCause();
}

std::uint16_t CRemoteController::Swap16(std::uint16_t value) const
{
    return m_bSwapBytes ? ReverseBytes16(value) : value;
}

std::uint32_t CRemoteController::Swap32(std::uint32_t value) const
{
    return m_bSwapBytes ? ReverseBytes32(value) : value;
}

void CRemoteController::Swap32Array(void* words, int count) const
{
    if (!m_bSwapBytes) {
        return;
    }
    auto* bytes = static_cast<unsigned char*>(words);
    for (int i = 0; i < count; ++i) {
        std::reverse(bytes + 4 * i, bytes + 4 * i + 4);
    }
}

bool CRemoteController::ReserveBuffer(int size)
{
    // Strictly larger, so a buffer of exactly the requested size still grows: size 8 leads to 1024
    // bytes, size 1024 to 2048.
    if (m_nBufferSize > size) {
        return true;
    }
    // The smallest multiple of the step above the size.
    const long long newSize = (static_cast<long long>(size) + kBufferStep) / kBufferStep * kBufferStep;
    std::unique_ptr<std::byte[]> grown;
    // The rounding is done in 64 bits because a size near INT_MAX rounds up beyond it. In that
    // case grown stays null and the call ends like a failed allocation.
    if (newSize <= INT_MAX) {
        grown.reset(new (std::nothrow) std::byte[static_cast<std::size_t>(newSize)]);
    }
    if (!grown) {
        ReportOutOfMemory();
        return false;
    }
    if (m_nBufferSize > 0) {
        std::memcpy(grown.get(), m_pBuffer.get(), static_cast<std::size_t>(m_nBufferSize));
    }
    // Frees the old block, so a pointer taken from GetBuffer before this call is no longer valid.
    m_pBuffer = std::move(grown);
    m_nBufferSize = static_cast<int>(newSize);
    return true;
}

RemoteStatus CRemoteController::ReadStatus()
{
    CPortLockLevel level(m_pPort);
    if (!level) {
        return {kNoStatus, kNoStatus};
    }
    return ReadStatusUnlocked();
}

// Takes no lock level itself, for callers that already hold one. Anything but a full 8-byte reply
// becomes the no-status pair, whose flags have every bit set, the failure bit included.
RemoteStatus CRemoteController::ReadStatusUnlocked()
{
    unsigned char reply[8] = {};
    if (m_pPort->VendorRead(kRequestStatus, reply, sizeof reply) != sizeof reply) {
        return {kNoStatus, kNoStatus};
    }
    return StatusFromReply(reply, m_bSwapBytes);
}

int CRemoteController::WaitReplyReady()
{
    const std::uint32_t start = GetTickCount();
    Sleep(kFirstPause);
    while (TicksSince(start) <= kReplyReadyTimeout) {
        const RemoteStatus status = ReadStatusUnlocked();
        // This also catches a status that could not be read: its flags are all ones, and without
        // this test they would pass below for 255 ready bytes.
        if (status.flags & kFlagCommandFailed) {
            return -1;
        }
        if (ReadyByteCount(status.flags) != 0) {
            return static_cast<int>(ReadyByteCount(status.flags));
        }
        Sleep(kPollInterval);
    }
    return -1;
}

bool CRemoteController::WaitCommandDone()
{
    const std::uint32_t start = GetTickCount();
    Sleep(kFirstPause);
    while (TicksSince(start) <= kCommandDoneTimeout) {
        // Takes a second lock level inside the caller's, which works because levels nest for their
        // holder.
        const RemoteStatus status = ReadStatus();
        if (status.state == kNoStatus || (status.flags & kFlagCommandFailed)) {
            return false;
        }
        // The machine clears this bit when the command ends, so a command that finished within the
        // first pause succeeds on the first poll.
        if (!(status.flags & kFlagCommandRunning)) {
            return true;
        }
        Sleep(kPollInterval);
    }
    return false;
}

bool CRemoteController::SendCommand(std::uint16_t request, const void* data, int length)
{
    CPortLockLevel level(m_pPort);
    // The chain stops at the first step that fails, and the level is released only after the wait
    // has ended, so the lock covers the whole run of the command.
    return level && m_pPort->VendorWrite(request, data, length) && WaitCommandDone();
}

// Works in three steps under one lock level: the request without data, the wait for ready bytes,
// and the fetch with kRequestReply. The smaller of the two sizes is fetched: with length 256 and
// 12 bytes ready, 12 are read.
int CRemoteController::Query(std::uint16_t request, void* buffer, int length)
{
    // A negative length would let the reply run over the caller's buffer.
    if (length < 0) {
        return -1;
    }
    CPortLockLevel level(m_pPort);
    if (!level || !m_pPort->VendorWrite(request, nullptr, 0)) {
        return -1;
    }
    const int ready = WaitReplyReady();
    if (ready < 0) {
        return -1;
    }
    const int wanted = std::min(length, ready);
    // At least one byte is ready here, so this is the case of a caller that passed length 0; the
    // request has been made all the same.
    if (wanted == 0) {
        return 0;
    }
    return m_pPort->VendorRead(kRequestReply, buffer, wanted);
}

bool CRemoteController::QueryExact(std::uint16_t request, void* buffer, int length)
{
    // A longer reply passes too, because Query cuts it to length: 4 wanted and 10 ready still
    // gives 4.
    return Query(request, buffer, length) == length;
}

bool CRemoteController::QueryText(std::uint16_t request, std::wstring& text)
{
    // At most 255 bytes are ever ready, so the text is always terminated.
    char reply[kTextReplySize] = {};
    // An empty reply counts as a failure like a missing one, and text keeps its old value.
    if (Query(request, reply, kTextReplySize) < 1) {
        return false;
    }
    text = AnsiToWide(reply, sizeof reply);
    return true;
}

bool CRemoteController::GetVersionText(int index, std::wstring& text)
{
    // Keeps the request within 257 to 511, so that an index cannot run on into other requests;
    // index 3 asks for request 260.
    if (index < 0 || index > kMaxVersionTextIndex) {
        return false;
    }
    return QueryText(static_cast<std::uint16_t>(kRequestVersionText + index), text);
}

bool CRemoteController::ReadErrorCode(std::uint16_t& first, std::uint16_t& second)
{
    unsigned char reply[4] = {};
    if (!QueryExact(kRequestErrorCode, reply, sizeof reply)) {
        return false;
    }
    // Each half is swapped on its own; swapping the four bytes as one word would also exchange the
    // two numbers.
    first = Swap16(LoadHalfWord(reply));
    second = Swap16(LoadHalfWord(reply + 2));
    return true;
}

// Returns once the port has taken the request, without the wait that SendCommand adds, so true
// does not mean the machine has finished. Only the low eight bits of unitId are sent.
bool CRemoteController::StartImageUpdate(int unitId)
{
    const auto unit = static_cast<unsigned char>(unitId & 0xFF);
    return m_pPort->VendorWrite(kRequestStartImageUpdate, &unit, 1);
}

bool CRemoteController::ContinueImageUpdate(std::uint32_t value)
{
    if (!ReserveBuffer(8)) {
        return false;
    }
    const std::uint32_t words[2] = {0, value};
    std::memcpy(m_pBuffer.get(), words, sizeof words);
    // The words go out in the machine's order. On a little-endian host, value 1 is sent as 00 00
    // 00 00 01 00 00 00, or as 00 00 00 00 00 00 00 01 when swapping is on.
    Swap32Array(m_pBuffer.get(), 2);
    return SendCommand(kRequestContinueImageUpdate, m_pBuffer.get(), 8);
}

bool CRemoteController::GetDeviceId(std::wstring& id)
{
    CPortLockLevel level(m_pPort);
    // The level also covers the bulk reads, since the answer arrives on that channel only after
    // the command is done.
    return level && m_pPort->VendorWrite(kRequestDeviceId, nullptr, 0) && WaitCommandDone() && ReceiveDeviceId(id);
}

// Collects the identity text from the bulk channel until a chunk ends with a NUL byte.
bool CRemoteController::ReceiveDeviceId(std::wstring& id)
{
    char chunk[kDeviceIdCapacity] = {};
    char text[kDeviceIdCapacity] = {};
    int received = 0;
    int emptyReads = 0;
    for (;;) {
        const int count = m_pPort->BulkRead(chunk, kDeviceIdCapacity);
        // Tested before the copy, because text has room for just 2048 minus received more bytes.
        // On this and the other failures id is left unchanged.
        if (count < 0 || count > kDeviceIdCapacity - received) {
            return false;
        }
        if (count == 0) {
            // The counter is not reset when bytes arrive, so it limits the whole answer: the
            // 1000th empty read gives up, after about 10 s of pauses.
            if (++emptyReads >= kMaxEmptyDeviceIdReads) {
                return false;
            }
            Sleep(kPollInterval);
            continue;
        }
        // Bytes after a NUL inside the chunk are kept as NULs.
        std::strncpy(text + received, chunk, static_cast<std::size_t>(count));
        received += count;
        // count is at least 1 here, so the index is valid. Only a NUL at the very end of a chunk
        // finishes the text; one in the middle does not.
        if (chunk[count - 1] == '\0') {
            id = AnsiToWide(text, static_cast<std::size_t>(received));
            return true;
        }
    }
}

int CRemoteController::ReadInfoBlock(void* buffer, int length)
{
    CPortLockLevel level(m_pPort);
    if (!level) {
        return -1;
    }
    const int count = m_pPort->VendorRead(kRequestInfoBlock, buffer, length);
    // With fewer than 8 bytes, or -1, the two words are not complete and the buffer stays as
    // received. Later fields are left to derived controllers.
    if (count >= 8) {
        Swap32Array(buffer, 2);
    }
    return count;
}
