// The LAN port, and the protocol above it, reading whatever a machine answers on the control
// connection. A peer on a loopback address answers each request frame with the next reply of the
// input, exactly as one receive gets it: a whole frame, part of one, two at once, or anything else.
//
// Besides the sanitizers, every reply the port accepts is checked against the wire format: a port
// operation that succeeds must have been answered by a whole frame of the request's kind (summing
// to 0xFF, as long as its length field says), echoing a vendor request's code with status done, and
// the bytes it hands back must be that frame's data.
//
// Input: records (see fuzz_input.h). Tag 'R' queues its field as the next reply (at most one
// receive's worth, 1024 bytes; an empty one closes the connection instead); any other tag is an
// operation, run in order once all replies are queued:
//   v code(2) length(2)   VendorRead           w code(2) data...   VendorWrite
//   b length(2)           BulkRead             B data...           BulkWrite
//   l Lock   u Unlock   c IsConnected   e EnsureConnected
//   p ProbeByteOrder   s ReadStatus   t index(1) GetVersionText   i GetDeviceId
//   x ReadErrorCode    n length(2) WaitInfoBlock

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_controller.h"
#include "transport/lan_one_shot_remote_control_port.h"

namespace {

// The port's access lock is named after the address: one of its own keeps this fuzzer out of the
// way of the tests' ports.
constexpr const char* kPeerAddress = "127.0.61.1";
constexpr const wchar_t* kPortAddress = L"127.0.61.1";
// Only a broken peer would make anyone wait this long.
constexpr std::uint32_t kSocketTimeout = 2000;
constexpr std::size_t kReceiveSize = 1024;

constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kKindAt = 3;
constexpr std::size_t kCodeAt = 4;
constexpr std::size_t kStatusAt = 6;
constexpr std::size_t kVendorDataAt = 7;
constexpr std::size_t kBulkDataAt = 4;

// The machine's end of the control connection, serving one connection at a time as the port makes
// them.
class CReplyPeer {
public:
    CReplyPeer()
    {
        m_listener = CSocket::CreateTcp();
        SIpv4Endpoint endpoint;
        FUZZ_CHECK(ResolveIpv4(kPeerAddress, 0, endpoint));
        FUZZ_CHECK(m_listener.Listen(endpoint, 4) && m_listener.GetLocalEndpoint(endpoint));
        m_nPort = endpoint.port;
        std::thread([this] { Serve(); }).detach();
    }

    std::uint16_t GetPort() const { return m_nPort; }

    void Queue(std::deque<FuzzBytes> replies)
    {
        std::lock_guard lock(m_mutex);
        m_replies = std::move(replies);
        m_lastReply.reset();
    }

    // The reply sent last since the last call, if any.
    std::optional<FuzzBytes> TakeLastReply()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lastReply, std::nullopt);
    }

private:
    void Serve()
    {
        for (;;) {
            CSocket connection = m_listener.Accept();
            if (connection.IsValid() && connection.SetTimeouts(kSocketTimeout)) {
                Converse(connection);
            }
        }
    }

    // One reply per request frame until the port ends the connection or the replies run out.
    void Converse(CSocket& connection)
    {
        for (;;) {
            if (!ReceiveRequest(connection)) {
                return;
            }
            // An empty reply ends the connection: a machine that says nothing at all would only
            // make the port wait for its time-out.
            std::optional<FuzzBytes> reply = NextReply();
            if (!reply || reply->empty() || !connection.SendAll(reply->data(), reply->size())) {
                return;
            }
        }
    }

    bool ReceiveRequest(CSocket& connection)
    {
        std::uint8_t header[kHeaderSize];
        if (!ReceiveExactly(connection, header, kHeaderSize)) {
            return false;
        }
        FuzzBytes rest((header[1] << 8 | header[2]) + 1);
        return ReceiveExactly(connection, rest.data(), rest.size());
    }

    static bool ReceiveExactly(CSocket& connection, std::uint8_t* buffer, std::size_t size)
    {
        for (std::size_t received = 0; received < size;) {
            const long count = connection.Receive(buffer + received, size - received);
            if (count <= 0) {
                return false;
            }
            received += static_cast<std::size_t>(count);
        }
        return true;
    }

    std::optional<FuzzBytes> NextReply()
    {
        std::lock_guard lock(m_mutex);
        if (m_replies.empty()) {
            return std::nullopt;
        }
        m_lastReply = std::move(m_replies.front());
        m_replies.pop_front();
        return m_lastReply;
    }

    CSocket m_listener;
    std::uint16_t m_nPort = 0;
    std::mutex m_mutex;
    std::deque<FuzzBytes> m_replies;
    std::optional<FuzzBytes> m_lastReply;
};

// A whole frame as the wire format defines it, checked here on its own terms.
bool IsWholeFrame(const FuzzBytes& frame)
{
    if (frame.size() < kHeaderSize + 1 || static_cast<std::size_t>(frame[1] << 8 | frame[2]) + 4 != frame.size()) {
        return false;
    }
    std::uint8_t sum = 0;
    for (std::uint8_t byte : frame) {
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    return sum == 0xFF;
}

bool IsDoneVendorReply(const FuzzBytes& frame, std::uint16_t code)
{
    return IsWholeFrame(frame) && frame.size() >= kVendorDataAt + 1 && frame[kKindAt] == 0 &&
           (frame[kCodeAt] << 8 | frame[kCodeAt + 1]) == code && frame[kStatusAt] == 0;
}

// The operation succeeded with count bytes handed back: the last reply must carry them after
// dataAt, and no more than the caller asked for (and the frame held).
void CheckHandedBack(const std::optional<FuzzBytes>& reply, std::size_t dataAt, const FuzzBytes& buffer, int count)
{
    FUZZ_CHECK(reply.has_value() && count >= 0);
    const std::size_t available = reply->size() - 1 - dataAt;
    FUZZ_CHECK(static_cast<std::size_t>(count) == std::min(available, buffer.size()));
    const auto data = reply->begin() + static_cast<std::ptrdiff_t>(dataAt);
    FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + count, data));
}

class CLanHarness {
public:
    explicit CLanHarness(CReplyPeer& peer)
        : m_peer(peer), m_port(kSocketTimeout, peer.GetPort(), peer.GetPort()), m_controller(&m_port)
    {
        m_port.SetAddress(kPortAddress);
    }

    bool Open() { return m_port.Open(); }

    void Run(const SFuzzRecord& record)
    {
        CFuzzInput arguments(record.field);
        m_peer.TakeLastReply();
        switch (record.tag) {
        case 'v':
            VendorRead(arguments.Uint16(), arguments.Uint16());
            break;
        case 'w':
            VendorWrite(arguments.Uint16(), arguments.Rest());
            break;
        case 'b':
            BulkRead(arguments.Uint16());
            break;
        case 'B':
            BulkWrite(arguments.Rest());
            break;
        case 'l':
            m_port.Lock(0);
            break;
        case 'u':
            m_port.Unlock();
            break;
        case 'c':
            m_port.IsConnected();
            break;
        case 'e':
            m_port.EnsureConnected();
            break;
        default:
            RunController(record.tag, arguments);
            break;
        }
    }

private:
    void VendorRead(std::uint16_t code, std::uint16_t length)
    {
        FuzzBytes buffer(length);
        const int count = m_port.VendorRead(code, buffer.data(), length);
        const std::optional<FuzzBytes> reply = m_peer.TakeLastReply();
        if (count >= 0) {
            FUZZ_CHECK(reply && IsDoneVendorReply(*reply, code));
            CheckHandedBack(reply, kVendorDataAt, buffer, count);
        }
    }

    void VendorWrite(std::uint16_t code, const FuzzBytes& data)
    {
        const bool written = m_port.VendorWrite(code, data.data(), static_cast<int>(data.size()));
        const std::optional<FuzzBytes> reply = m_peer.TakeLastReply();
        if (written) {
            FUZZ_CHECK(reply && IsDoneVendorReply(*reply, code) && reply->size() == kVendorDataAt + 1);
        }
    }

    void BulkRead(std::uint16_t length)
    {
        FuzzBytes buffer(length);
        const int count = m_port.BulkRead(buffer.data(), length);
        const std::optional<FuzzBytes> reply = m_peer.TakeLastReply();
        if (count >= 0) {
            FUZZ_CHECK(reply && IsWholeFrame(*reply) && reply->size() > kBulkDataAt && (*reply)[kKindAt] == 1);
            CheckHandedBack(reply, kBulkDataAt, buffer, count);
        }
    }

    void BulkWrite(const FuzzBytes& data)
    {
        const bool written = m_port.BulkWrite(data.data(), static_cast<int>(data.size()));
        const std::optional<FuzzBytes> reply = m_peer.TakeLastReply();
        if (written && !data.empty()) {
            FUZZ_CHECK(reply && IsWholeFrame(*reply) && reply->size() == kBulkDataAt + 1 && (*reply)[kKindAt] == 2);
        }
    }

    void RunController(std::uint8_t tag, CFuzzInput& arguments)
    {
        std::wstring text;
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        switch (tag) {
        case 'p':
            m_controller.ProbeByteOrder();
            break;
        case 's':
            m_controller.ReadStatus();
            break;
        case 't':
            if (m_controller.GetVersionText(arguments.Byte(), text)) {
                FUZZ_CHECK(text.size() < 256);
            }
            break;
        case 'i':
            if (m_controller.GetDeviceId(text)) {
                FUZZ_CHECK(text.size() < 2048);
            }
            break;
        case 'x':
            m_controller.ReadErrorCode(first, second);
            break;
        case 'n': {
            FuzzBytes block(arguments.Uint16());
            FUZZ_CHECK(m_controller.WaitInfoBlock(block.data(), static_cast<int>(block.size())) <=
                       static_cast<int>(block.size()));
            break;
        }
        default:
            break;
        }
    }

    CReplyPeer& m_peer;
    CLANOneShotRemoteControlPort m_port;
    CTestController m_controller;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives as long as the process: its thread serves every input. The waits of the protocol pass
    // at once.
    static CReplyPeer* const peer = new CReplyPeer;
    static CFakeClock* const clock = new CFakeClock;
    (void)clock;

    CFuzzInput input(data, size);
    std::deque<FuzzBytes> replies;
    std::vector<SFuzzRecord> operations;
    for (SFuzzRecord& record : ReadRecords(input)) {
        if (record.tag == 'R') {
            record.field.resize(std::min(record.field.size(), kReceiveSize));
            replies.push_back(std::move(record.field));
        } else {
            operations.push_back(std::move(record));
        }
    }
    peer->Queue(std::move(replies));

    CLanHarness harness(*peer);
    if (!harness.Open()) {
        return 0;
    }
    for (const SFuzzRecord& operation : operations) {
        harness.Run(operation);
    }
    return 0;
}
