/*
 * Replays the machine's side of a trace: changing requests move an index through the recorded
 * ones, and reads are answered by the time elapsed since the last of them. The methods that carry
 * a request call TakeRequest first, so the clock runs and the presence is current before anything
 * is answered. Changing requests then meet in TakeChange, which opens the next segment or
 * diverges. Other vendor writes open a query, whose recorded reads and bulk reply take precedence
 * until it closes. Stop is final, as nothing clears m_bStopped again.
 */
#include "machine/replay_machine.h"

#include <algorithm>

#include "machine/machine_identity.h"
#include "machine/machine_scenario.h"
#include "platform/crc32.h"
#include "platform/file.h"
#include "platform/text.h"
#include "protocol/remote_request.h"

namespace {

constexpr int kFileChunk = 65536;
constexpr const char* kAsRecorded = "as recorded";

// The hand-over of the file at the path, told by its size and CRC-32; nothing when it cannot be
// read.
std::optional<ReplayRequest> FileRequest(const std::wstring& path)
{
    CDiskFile file;
    if (!file.Open(path)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> chunk(kFileChunk);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    for (;;) {
        const int count = file.Read(chunk.data(), kFileChunk);
        if (count < 0) {
            // A read error gives nothing, since the size and CRC-32 of the part read so far would
            // pass for those of another file.
            return std::nullopt;
        }
        if (count == 0) {
            return SendFileRequest(size, crc);
        }
        size += static_cast<std::uint64_t>(count);
        // The CRC so far goes back in, so the result covers the whole file: 68472 bytes may come
        // as chunks of 65536 and 2936 and still give one CRC-32.
        crc = Crc32(chunk.data(), static_cast<std::size_t>(count), crc);
    }
}

} // namespace

// The device ID is taken from m_trace, which is declared earlier and so initialised first; the
// parameter has been moved from by then.
CReplayMachine::CReplayMachine(CReplayTrace trace, const std::string& traceName, IClock& clock, CMachineLog& log)
    : m_trace(std::move(trace)),
      m_clock(clock),
      m_log(log),
      m_strDeviceId(m_trace.GetDeviceId().empty() ? MachineIdentityText(MachineScenario{}.serial)
                                                  : m_trace.GetDeviceId())
{
    m_log.Add(MachineEvent("replay")
                  .Text("trace", traceName)
                  .Number("requests", static_cast<long long>(m_trace.GetRequests().size())));
    const std::optional<bool> presentAtStart = m_trace.GetSegments().front().timeline.IsPresentAt(0);
    if (presentAtStart && !*presentAtStart) {
        m_dwSegmentStart = m_clock.GetTickCount();
    }
    // m_bAttached starts true, so a recording that begins with the machine away logs its "detach"
    // here.
    Update();
}

// ---- time

void CReplayMachine::Update()
{
    // Without this check the recorded timeline would attach a stopped machine again.
    if (m_bStopped) {
        return;
    }
    std::uint32_t elapsed = 0;
    // ActiveTimeline sets elapsed before IsPresentAt receives it, because the object of a member
    // call is evaluated before its arguments (since C++17).
    const std::optional<bool> present = ActiveTimeline(elapsed).IsPresentAt(elapsed);
    // A stretch without reads keeps the machine as it was when the stretch began.
    if (present) {
        SetAttached(*present, kAsRecorded);
    }
}

std::optional<std::uint32_t> CReplayMachine::MillisecondsToNextChange()
{
    if (m_bStopped || !m_dwSegmentStart) {
        return std::nullopt;
    }
    std::uint32_t elapsed = 0;
    const std::optional<std::uint32_t> change = ActiveTimeline(elapsed).NextPresenceChange(elapsed);
    // The change lies strictly after elapsed, so the wait is at least 1: at 1200 ms with the
    // return recorded at 4000 ms it is 2800.
    return change ? std::optional<std::uint32_t>(*change - elapsed) : std::nullopt;
}

std::uint32_t CReplayMachine::SegmentElapsed()
{
    // Unsigned subtraction keeps the difference right when the tick count wraps past 32 bits.
    return m_dwSegmentStart ? m_clock.GetTickCount() - *m_dwSegmentStart : 0;
}

const CReplayTimeline& CReplayMachine::ActiveTimeline(std::uint32_t& elapsed)
{
    // A query recorded without reads says nothing about presence, so the segment's timeline stays
    // in force for it. The query pointer leads into m_trace, which is const and lives as long as
    // this object.
    if (m_query && !m_query->query->timeline.IsEmpty()) {
        elapsed = m_clock.GetTickCount() - m_query->start;
        return m_query->query->timeline;
    }
    elapsed = SegmentElapsed();
    return m_trace.GetSegments()[m_nSegment].timeline;
}

void CReplayMachine::TakeRequest()
{
    if (!m_dwSegmentStart) {
        m_dwSegmentStart = m_clock.GetTickCount();
    }
    Update();
}

void CReplayMachine::SetAttached(bool attached, const std::string& reason)
{
    // Update calls this on every request; only a real change is logged.
    if (attached == m_bAttached) {
        return;
    }
    m_bAttached = attached;
    m_log.Add(attached ? MachineEvent("attach") : MachineEvent("detach").Text("reason", reason));
}

void CReplayMachine::GoAway(const std::string& reason)
{
    Stop("went away " + reason);
}

void CReplayMachine::Stop(const std::string& reason)
{
    m_bStopped = true;
    m_query.reset();
    SetAttached(false, reason);
}

// ---- reads

std::vector<std::uint8_t> CReplayMachine::VendorRead(std::uint16_t code, std::size_t length)
{
    TakeRequest();
    std::vector<std::uint8_t> reply = RecordedAnswer(code);
    // The reply is cut to the length asked for and never padded: 8 recorded bytes read with length
    // 4 give the first 4.
    reply.resize(std::min(reply.size(), length));
    m_log.Add(RequestEvent("read", code, reply));
    // Fetching the reply closes the query, as it does when the trace is built, so later reads
    // follow the segment again.
    if (code == kRequestReply) {
        m_query.reset();
    }
    return reply;
}

std::vector<std::uint8_t> CReplayMachine::RecordedAnswer(std::uint16_t code)
{
    // The open query is asked first; a code it never read falls through to the segment, on the
    // segment's own clock, and from there to the other segments. An empty reply means the trace
    // holds no answer for the code.
    if (m_query) {
        const auto* reply = m_query->query->timeline.FindAnswer(code, m_clock.GetTickCount() - m_query->start);
        if (reply) {
            return *reply;
        }
    }
    const auto* reply = m_trace.FindAnswer(m_nSegment, code, SegmentElapsed());
    return reply ? *reply : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> CReplayMachine::ReadDeviceId(std::size_t length)
{
    TakeRequest();
    const std::vector<std::uint8_t> reply = DeviceIdReply(m_strDeviceId, length);
    m_log.Add(MachineEvent("device-id").Number("length", static_cast<long long>(reply.size())));
    return reply;
}

std::vector<std::uint8_t> CReplayMachine::BulkIn(std::size_t length)
{
    TakeRequest();
    if (!m_query) {
        return {};
    }
    const std::vector<std::uint8_t>& recorded = m_query->query->bulkReply;
    // bulkSent never exceeds the recorded size, so the subtraction cannot wrap. A reply of 100
    // bytes read 64 at a time gives 64, then 36, and the query closes.
    const std::size_t count = std::min(length, recorded.size() - m_query->bulkSent);
    const auto from = recorded.begin() + static_cast<std::ptrdiff_t>(m_query->bulkSent);
    MachineEvent event("bulk-in");
    event.bytes.assign(from, from + static_cast<std::ptrdiff_t>(count));
    m_query->bulkSent += count;
    if (m_query->bulkSent == recorded.size()) {
        m_query.reset();
    }
    if (!event.bytes.empty()) {
        m_log.Add(event);
    }
    return event.bytes;
}

// ---- requests that change the machine, and queries

void CReplayMachine::VendorWrite(std::uint16_t code, const std::vector<std::uint8_t>& data)
{
    TakeRequest();
    m_log.Add(RequestEvent("write", code, data));
    if (IsMachineChanging(code)) {
        TakeChange(VendorWriteRequest(code, data));
    } else {
        StartQuery(code);
    }
}

void CReplayMachine::StartQuery(std::uint16_t code)
{
    if (m_bStopped) {
        return;
    }
    // Counted from 0, and also when the trace has no such query; TakeChange clears the counts for
    // the next segment.
    const unsigned count = m_queryCounts[code]++;
    const ReplayQuery* query = m_trace.FindQuery(m_nSegment, code, count);
    // A new query replaces one still open, even when nothing was recorded for it; reads then
    // follow the segment.
    m_query.reset();
    if (query) {
        m_query = ActiveQuery{query, m_clock.GetTickCount(), 0};
    }
    Update();
}

void CReplayMachine::BulkOut(const std::uint8_t* data, std::size_t length)
{
    TakeRequest();
    m_log.Add(BulkOutEvent(data, length));
    TakeChange(BulkWriteRequest(data, length));
}

bool CReplayMachine::ReceiveOutputFile(const std::wstring& path)
{
    TakeRequest();
    const std::optional<ReplayRequest> request = FileRequest(path);
    if (!request) {
        // Once the replay has stopped, a further file is refused without logging a second
        // divergence.
        if (!m_bStopped) {
            Diverge("send-file " + WideToUtf8(path) + " (not readable)");
        }
        return false;
    }
    return TakeChange(*request);
}

void CReplayMachine::ReceiveJob(const std::vector<std::uint8_t>& bytes)
{
    TakeRequest();
    // A job is compared as a handed-over file, so the same bytes match whether they arrive in
    // memory or by path.
    TakeChange(SendFileRequest(bytes.size(), Crc32(bytes)));
}

bool CReplayMachine::TakeChange(const ReplayRequest& received)
{
    if (m_bStopped) {
        return false;
    }
    const std::vector<ReplayRequest>& recorded = m_trace.GetRequests();
    // The size is compared first, so the index is valid. m_nSegment is both the segment in force
    // and the index of the request that ends it.
    if (m_nSegment == recorded.size() || recorded[m_nSegment] != received) {
        Diverge(DescribeRequest(received));
        return false;
    }
    ++m_nSegment;
    // The new segment is timed from now, and the open query and the query counts belong to the one
    // just left.
    m_dwSegmentStart = m_clock.GetTickCount();
    m_query.reset();
    m_queryCounts.clear();
    m_log.Add(MachineEvent("followed")
                  .Number("number", static_cast<long long>(m_nSegment))
                  .Number("of", static_cast<long long>(recorded.size()))
                  .Text("request", DescribeRequest(received)));
    // Runs after "followed" is logged, so an attach or detach at the start of the new segment
    // appears after its cause.
    Update();
    return true;
}

void CReplayMachine::Diverge(const std::string& received)
{
    const std::vector<ReplayRequest>& recorded = m_trace.GetRequests();
    const std::string expected =
        m_nSegment < recorded.size() ? DescribeRequest(recorded[m_nSegment]) : "nothing (the recording ends)";
    // Logged before Stop, so "diverged" precedes the "detach" it leads to. After two followed
    // requests the number is 3.
    m_log.Add(MachineEvent("diverged")
                  .Number("number", static_cast<long long>(m_nSegment + 1))
                  .Text("expected", expected)
                  .Text("received", received));
    Stop("the replay diverged");
}
