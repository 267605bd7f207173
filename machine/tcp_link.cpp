/*
 * Serves the machine to clients on this computer over two TCP listeners. A control connection
 * carries framed requests: ServeControl reads a frame, has Answer run it under the runner's lock,
 * and sends the reply or ends the connection. A data connection carries one job, handed over when
 * the peer closes. Receives wait in short polls, so that a connection can end when its listener
 * says it must. Vendor requests and replies are counted across connections to place the scenario's
 * faults. Stop acts only after a successful Start.
 */
#include "machine/tcp_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/machine_image.h"

namespace {

// How often a connection waiting for its peer looks whether it must end.
constexpr std::uint32_t kPollMilliseconds = 10;
constexpr std::size_t kDataPiece = 32768;
// One byte more than the largest image is enough to refuse a job.
constexpr std::size_t kMaxJobKept = kMaxImageSize + 1;

enum class Received { kData, kPeerClosed, kFailed, kMustEnd };

// count holds the bytes that came before the outcome, also when that is a failure; mustEndReason
// is set only with kMustEnd.
struct Reception {
    Received outcome;
    std::size_t count;
    const char* mustEndReason = nullptr;
};

// One receive of at most size bytes, waiting as long as nothing arrives and the connection may go on.
Reception ReceiveSome(CSocket& connection, std::uint8_t* buffer, std::size_t size,
                      const CTcpListener::MustEnd& mustEnd)
{
    for (;;) {
        // Asked before each wait, so a peer that keeps sending cannot hold off the end; a wait
        // that times out only comes back here.
        if (const char* reason = mustEnd()) {
            return {Received::kMustEnd, 0, reason};
        }
        const int ready = connection.WaitReadable(kPollMilliseconds);
        if (ready < 0) {
            return {Received::kFailed, 0};
        }
        if (ready > 0) {
            const long count = connection.Receive(buffer, size);
            if (count <= 0) {
                return {count == 0 ? Received::kPeerClosed : Received::kFailed, 0};
            }
            return {Received::kData, static_cast<std::size_t>(count)};
        }
    }
}

// Exactly size bytes; the count tells how many came before anything else happened.
Reception ReceiveExactly(CSocket& connection, std::uint8_t* buffer, std::size_t size,
                         const CTcpListener::MustEnd& mustEnd)
{
    std::size_t received = 0;
    while (received < size) {
        const Reception part = ReceiveSome(connection, buffer + received, size - received, mustEnd);
        if (part.outcome != Received::kData) {
            // If 5 bytes are wanted and the peer closes after 2, the result is kPeerClosed with a
            // count of 2.
            return {part.outcome, received, part.mustEndReason};
        }
        received += part.count;
    }
    return {Received::kData, received};
}

ConnectionEnd EndedByMachine(std::string reason)
{
    return {ConnectionEndKind::kMachine, std::move(reason)};
}

// How a connection ends when a receive brought no data; a peer that closes part-way through a
// frame did not end in the orderly way.
ConnectionEnd EndOfReception(const Reception& reception, bool partWay)
{
    switch (reception.outcome) {
    case Received::kMustEnd:
        return EndedByMachine(reception.mustEndReason);
    case Received::kPeerClosed:
        return partWay ? ConnectionEnd{ConnectionEndKind::kAbrupt, "closed in the middle of a frame"}
                       : ConnectionEnd{ConnectionEndKind::kOrderly, "peer closed"};
    case Received::kFailed:
    case Received::kData:
        break;
    }
    return {ConnectionEndKind::kAbrupt, std::string("receive failed: ") + std::strerror(errno)};
}

std::string DottedAddress(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

// High byte first: 02 0C is 2 * 256 + 12 = 524.
std::uint16_t Get16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

} // namespace

CTcpLink::CTcpLink(CMachineRunner& runner, const MachineScenario& scenario, CMachineLog& log, std::string address,
                   std::uint16_t controlPort, std::uint16_t dataPort)
    : m_runner(runner),
      m_scenario(scenario),
      m_log(log),
      m_strAddress(std::move(address)),
      m_nControlPort(controlPort),
      m_nDataPort(dataPort),
      m_control("control", log,
                [this](CSocket& connection, const CTcpListener::MustEnd& mustEnd) {
                    return ServeControl(connection, mustEnd);
                }),
      m_data("data", log, [this](CSocket& connection, const CTcpListener::MustEnd& mustEnd) {
          return ServeData(connection, mustEnd);
      })
{
}

CTcpLink::~CTcpLink()
{
    Stop();
}

bool CTcpLink::Start(std::string& error)
{
    SIpv4Endpoint endpoint;
    if (!ResolveIpv4(m_strAddress, 0, endpoint)) {
        error = "cannot resolve the address " + m_strAddress;
        return false;
    }
    if (endpoint.address >> 24 != 127) {
        error = m_strAddress + " is not a loopback address (127.0.0.0/8): the simulated machine answers whoever "
                               "connects, so it serves this computer only";
        return false;
    }
    for (auto [listener, port] : {std::pair{&m_control, m_nControlPort}, std::pair{&m_data, m_nDataPort}}) {
        endpoint.port = port;
        if (!listener->Listen(endpoint)) {
            error = "cannot listen on " + DottedAddress(endpoint.address) + " port " + std::to_string(port) + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    // Both ports are listening by now but neither listener is started, so this line precedes what
    // they log while serving.
    m_log.Add(MachineEvent("ready")
                  .Text("link", "lan")
                  .Text("address", DottedAddress(endpoint.address))
                  .Number("controlPort", m_control.GetEndpoint().port)
                  .Number("dataPort", m_data.GetEndpoint().port));
    m_observer = m_runner.AddObserver([this](const IMachine& machine) {
        m_control.SetMachinePresent(machine.IsAttached());
        m_data.SetMachinePresent(machine.IsAttached());
    });
    m_control.Start();
    m_data.Start();
    return true;
}

void CTcpLink::Stop()
{
    // The observer doubles as the mark of a started link, so a second Stop, or one after a failed
    // Start, does nothing.
    if (!m_observer) {
        return;
    }
    m_runner.RemoveObserver(*m_observer);
    m_observer.reset();
    m_control.Stop();
    m_data.Stop();
    m_log.Add(MachineEvent("stop").Text("link", "lan"));
}

// ---- control connections

ConnectionEnd CTcpLink::ServeControl(CSocket& connection, const CTcpListener::MustEnd& mustEnd)
{
    std::uint8_t frame[kLanMaxFrameSize];
    for (;;) {
        const Reception header = ReceiveExactly(connection, frame, kLanFrameHeaderSize, mustEnd);
        if (header.outcome != Received::kData) {
            // A close before the first header byte falls between two frames and is orderly; after
            // one it is abrupt.
            return EndOfReception(header, header.count > 0);
        }
        const std::size_t size = LanPayloadLength(frame) + kLanFrameOverhead;
        // Checked before the rest is read: the length comes from the peer, and the frame array
        // holds only kLanMaxFrameSize bytes.
        if (size > kLanMaxFrameSize) {
            return EndedByMachine("frame of " + std::to_string(size) + " bytes, longer than " +
                                  std::to_string(kLanMaxFrameSize));
        }
        const Reception rest =
            ReceiveExactly(connection, frame + kLanFrameHeaderSize, size - kLanFrameHeaderSize, mustEnd);
        if (rest.outcome != Received::kData) {
            return EndOfReception(rest, true);
        }
        if (!IsValidLanFrame(frame, size)) {
            return EndedByMachine("invalid frame (checksum)");
        }
        // Only the answer is made under the lock. Sending comes after Run, so a slow client or the
        // pause of a split reply does not hold up the machine.
        const ControlAnswer answer = m_runner.Run([&](IMachine& machine) {
            return Answer(machine, frame + kLanFrameHeaderSize, size - kLanFrameOverhead);
        });
        if (!answer.refusal.empty()) {
            return EndedByMachine(answer.refusal);
        }
        if (!SendReply(connection, answer)) {
            return {ConnectionEndKind::kAbrupt, std::string("send failed: ") + std::strerror(errno)};
        }
    }
}

bool CTcpLink::SendReply(CSocket& connection, const ControlAnswer& answer)
{
    if (!answer.split) {
        return connection.SendAll(answer.frame.data(), answer.frame.size());
    }
    // The halves are whole bytes: a frame of 9 goes out as 4 and, after the pause, 5.
    const std::size_t first = answer.frame.size() / 2;
    if (!connection.SendAll(answer.frame.data(), first)) {
        return false;
    }
    m_clock.Sleep(kSplitReplyPauseMilliseconds);
    return connection.SendAll(answer.frame.data() + first, answer.frame.size() - first);
}

CTcpLink::ControlAnswer CTcpLink::Answer(IMachine& machine, const std::uint8_t* payload, std::size_t size)
{
    if (!machine.IsAttached()) {
        return {{}, false, "machine away"};
    }
    // Has to come before payload[0] is read, which an empty payload does not have.
    if (size == 0) {
        return {{}, false, "frame without payload"};
    }
    switch (payload[0]) {
    case kLanKindVendor:
        return AnswerVendor(machine, payload, size);
    case kLanKindBulkRead:
        return AnswerBulkRead(machine, size);
    case kLanKindBulkWrite:
        return AnswerBulkWrite(machine, payload, size);
    default:
        return {{}, false, "unknown kind " + std::to_string(payload[0])};
    }
}

CTcpLink::ControlAnswer CTcpLink::AnswerVendor(IMachine& machine, const std::uint8_t* payload, std::size_t size)
{
    // The payload is the kind, the code in bytes 1 and 2, the direction in byte 3, then the length
    // of a read or the data of a write. The size checks come before the fields they cover are
    // read.
    if (size < kLanVendorHeaderSize) {
        return {{}, false, "vendor request of " + std::to_string(size) + " bytes"};
    }
    const std::uint16_t code = Get16(payload + 1);
    const std::uint8_t direction = payload[3];
    if (direction != kLanDirectionRead && direction != kLanDirectionWrite) {
        return {{}, false, "vendor request of direction " + std::to_string(direction)};
    }
    const bool read = direction == kLanDirectionRead;
    if (read && size != kLanVendorReadPayloadSize) {
        return {{}, false, "vendor read of " + std::to_string(size) + " bytes"};
    }
    const std::size_t length = read ? Get16(payload + 4) : 0;
    if (length > kLanMaxVendorData) {
        return {{}, false, "vendor read of " + std::to_string(length) + " data bytes, more than a frame holds"};
    }
    // Counted only once the request is well formed, so refused ones do not shift the busy range.
    // The machine lock guards the counter, which connections share.
    const unsigned request = ++m_nVendorRequests;
    if (IsBusy(request)) {
        m_log.Add(MachineEvent("lan-busy").Number("code", code).Number("request", request));
        // The machine is not asked, so a busy write has no effect and can be sent again.
        return Reply(BuildLanVendorPayload(code, kLanStatusBusy));
    }
    std::vector<std::uint8_t> data;
    if (read) {
        data = machine.VendorRead(code, length);
    } else {
        machine.VendorWrite(code, std::vector<std::uint8_t>(payload + kLanVendorHeaderSize, payload + size));
    }
    return Reply(BuildLanVendorPayload(code, kLanStatusDone, data.data(), data.size()));
}

CTcpLink::ControlAnswer CTcpLink::AnswerBulkRead(IMachine& machine, std::size_t size)
{
    // A bulk read is its kind byte and nothing more. If the machine has no data, the reply still
    // goes out, without any.
    if (size != 1) {
        return {{}, false, "bulk read of " + std::to_string(size) + " bytes"};
    }
    const std::vector<std::uint8_t> data = machine.BulkIn(kLanMaxBulkChunk);
    return Reply(BuildLanBulkPayload(kLanKindBulkRead, data.data(), data.size()));
}

CTcpLink::ControlAnswer CTcpLink::AnswerBulkWrite(IMachine& machine, const std::uint8_t* payload, std::size_t size)
{
    if (machine.IsBulkOutHeld()) {
        return {{}, false, "bulk write while an image is written"};
    }
    // A payload of the kind byte alone is answered without a call of the machine.
    if (size > 1) {
        machine.BulkOut(payload + 1, size - 1);
    }
    return Reply(BuildLanBulkPayload(kLanKindBulkWrite));
}

bool CTcpLink::IsBusy(unsigned request) const
{
    const unsigned first = m_scenario.busyAtRequest;
    // With first 5 and a count of 3, requests 5, 6 and 7 are busy; for 8 the difference is 3.
    // Testing request >= first beforehand keeps the unsigned subtraction from wrapping, and a
    // first of 0 turns this off.
    return first != 0 && request >= first && request - first < m_scenario.busyRequestCount;
}

// The frame around the payload, with whatever fault the scenario gives this reply.
CTcpLink::ControlAnswer CTcpLink::Reply(const std::vector<std::uint8_t>& payload)
{
    const unsigned reply = ++m_nReplies;
    ControlAnswer answer;
    answer.frame = BuildLanFrame(payload);
    std::vector<std::uint8_t>& frame = answer.frame;
    // The checksum is made anew over the altered bytes, so only the length is wrong: a payload of
    // 300 bytes claims 301, stored as 01 2D. This has to precede the checksum fault, which it
    // would otherwise undo when both hit one reply.
    if (FaultAt(m_scenario.badLengthReply, reply, "length field one too many")) {
        const std::size_t wrongLength = payload.size() + 1;
        frame[1] = static_cast<std::uint8_t>(wrongLength >> 8);
        frame[2] = static_cast<std::uint8_t>(wrongLength);
        frame.back() = LanChecksumFor(LanByteSum(frame.data(), frame.size() - 1));
    }
    if (FaultAt(m_scenario.badChecksumReply, reply, "checksum off by one")) {
        ++frame.back();
    }
    answer.split = FaultAt(m_scenario.splitReply, reply, "split in two sends");
    return answer;
}

bool CTcpLink::FaultAt(unsigned faultyReply, unsigned reply, const char* fault)
{
    // Replies count from 1, so 0 stands for no fault.
    if (faultyReply == 0 || faultyReply != reply) {
        return false;
    }
    m_log.Add(MachineEvent("lan-fault").Number("reply", reply).Text("fault", fault));
    return true;
}

// ---- data connections

ConnectionEnd CTcpLink::ServeData(CSocket& connection, const CTcpListener::MustEnd& mustEnd)
{
    std::vector<std::uint8_t> job;
    std::size_t total = 0;
    std::vector<std::uint8_t> piece(kDataPiece);
    for (;;) {
        const Reception part = ReceiveSome(connection, piece.data(), piece.size(), mustEnd);
        // Here the close marks the end of the job and is no failure. Any other end drops what was
        // collected.
        if (part.outcome == Received::kPeerClosed) {
            break;
        }
        if (part.outcome != Received::kData) {
            return EndOfReception(part, true);
        }
        total += part.count;
        // job stops growing at kMaxJobKept while total counts on, so the subtraction cannot wrap.
        // With room for 10 bytes left, a piece of 32768 adds 10 and later ones 0.
        const std::size_t kept = std::min(part.count, kMaxJobKept - job.size());
        job.insert(job.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    const bool taken = m_runner.Run([&](IMachine& machine) {
        // The machine may have gone away while the job came in, so this is checked at the
        // handover. A connection closed without a byte hands over an empty job.
        if (!machine.IsAttached()) {
            return false;
        }
        m_log.Add(MachineEvent("lan-job").Number("size", static_cast<long long>(total)));
        machine.ReceiveJob(job);
        return true;
    });
    return taken ? ConnectionEnd{ConnectionEndKind::kOrderly, "job received"} : EndedByMachine("machine away");
}
