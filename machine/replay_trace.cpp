/*
 * Turns the text of a trace into the segments, requests and queries a replay runs on, and looks
 * answers up in them. Read loads the file for Parse, which splits it into lines, sorts them by
 * time and feeds them one by one to CBuilder. The builder fills the last segment and has at most
 * one query open in it; a read goes to the open query's timeline, else to the segment's. A
 * successful changing request begins the next segment, so there is one segment more than requests.
 * A line that lacks what the replay needs refuses the whole trace.
 */
#include "machine/replay_trace.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/file.h"
#include "platform/text.h"
#include "protocol/remote_request.h"
#include "trace/json_line.h"

namespace {

// Stands for an absent number, so a field holding this very value counts as absent too.
constexpr long long kMissing = std::numeric_limits<long long>::min();
constexpr long long kMicrosecondsPerMillisecond = 1000;
constexpr int kFileChunk = 65536;
// Asking a timeline at this offset gives its last answer for a code.
constexpr std::uint32_t kLastOffset = std::numeric_limits<std::uint32_t>::max();

struct TraceLine {
    std::size_t number;  // from 1, as an editor counts
    long long time;      // microseconds
    CJsonLine fields;
};

std::string TextField(const CJsonLine& line, const char* key)
{
    return WideToUtf8(line.Text(key));
}

bool IsFlagSet(const CJsonLine& line, const char* key)
{
    // Anything but the text "true" counts as not set.
    return TextField(line, key) == "true";
}

std::optional<long long> NumberField(const CJsonLine& line, const char* key, long long low, long long high)
{
    const long long number = line.Number(key, kMissing);
    // Both limits are allowed values.
    if (number == kMissing || number < low || number > high) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::vector<std::uint8_t>> HexField(const CJsonLine& line, const char* key)
{
    const std::string text = TextField(line, key);
    // An odd number of digits cannot form whole bytes; empty text is accepted and gives no bytes.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* digits = text.data() + 2 * i;
        const auto [end, result] = std::from_chars(digits, digits + 2, bytes[i], 16);
        // from_chars stops at the first character that is no digit, so "1g" would pass as 1
        // without the check of end.
        if (result != std::errc() || end != digits + 2) {
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::uint32_t> Crc32Field(const CJsonLine& line, const char* key)
{
    const std::string text = TextField(line, key);
    std::uint32_t crc = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), crc, 16);
    // The length check refuses short forms such as "ff", which from_chars alone would accept.
    if (text.size() != 8 || result != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return crc;
}

// A read that failed because the machine was not there to answer it.
bool FoundMachineAway(const CJsonLine& line)
{
    // Other causes of failure say nothing about whether the machine was there, so they leave no
    // mark on a timeline.
    const std::string cause = TextField(line, "cause");
    return cause == "gone" || cause == "no-device" || cause == "timed-out";
}

bool ReachesMachine(const std::string& operation)
{
    // Only these operations start the clock of segment 0, and only their lines can be refused for
    // a missing field.
    return operation == "vendor-read" || operation == "vendor-write" || operation == "bulk-read" ||
           operation == "send-file";
}

std::uint32_t Offset(long long from, long long at)
{
    // Rounds down to whole milliseconds: 2999 microseconds after the start is offset 2. Both ends
    // are clamped, so the cast below cannot wrap.
    const long long milliseconds = std::max(0LL, at - from) / kMicrosecondsPerMillisecond;
    return static_cast<std::uint32_t>(std::min<long long>(milliseconds, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::vector<TraceLine>> SplitLines(const std::string& text, std::string& error)
{
    std::vector<TraceLine> lines;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a newline makes find return npos, which min turns into the end of
        // the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Blank lines are skipped after being counted, so the numbers in error messages still
        // match the file. The "\r" covers files with CRLF line ends.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        std::optional<CJsonLine> fields = CJsonLine::Parse(line);
        if (!fields) {
            error = "line " + std::to_string(number) + " is not a JSON object";
            return std::nullopt;
        }
        const long long time = fields->Number("t", kMissing);
        // The time is required of every event, even of kinds the replay ignores, because all of
        // them are sorted by it.
        if (time == kMissing || time < 0 || fields->Text("kind").empty()) {
            error = "line " + std::to_string(number) + " is not a trace event (it lacks \"t\" or \"kind\")";
            return std::nullopt;
        }
        lines.push_back({number, time, std::move(*fields)});
    }
    // Threads write their events a little after taking their times.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TraceLine& a, const TraceLine& b) { return a.time < b.time; });
    return lines;
}

} // namespace

// Cuts the events, in the order of their times, into segments and queries.
class CReplayTrace::CBuilder {
public:
    // Segment 0 exists before any request, so back() is valid throughout and a finished trace has
    // at least one segment.
    explicit CBuilder(CReplayTrace& trace) : m_trace(trace) { m_trace.m_segments.emplace_back(); }

    // False, with the problem in error, when the line lacks what the replay needs.
    bool Take(const TraceLine& line, std::string& error);
    // False, with the problem in error, when no request reached the machine.
    bool Finish(std::string& error);

private:
    bool TakeOperation(const std::string& operation, const TraceLine& line);
    bool TakeVendorWrite(const TraceLine& line);
    bool TakeSendFile(const TraceLine& line);
    bool TakeVendorRead(const TraceLine& line);
    bool TakeBulkRead(const TraceLine& line);
    void StartSegment(ReplayRequest request, long long time);
    // The timeline a read at time belongs to, with the read's offset in it.
    CReplayTimeline& TimelineAt(long long time, std::uint32_t& offset);
    bool Refuse(const char* problem);

    CReplayTrace& m_trace;
    // Nothing until the first operation that reaches for the machine; Finish takes that to mean
    // there is nothing to replay.
    std::optional<long long> m_segmentStart;
    // The time of the open query's write; nothing while no query is open.
    std::optional<long long> m_queryStart;
    // Set by Refuse and read by Take, which puts the line number and the operation in front.
    std::string m_strProblem;
};

bool CReplayTrace::CBuilder::Take(const TraceLine& line, std::string& error)
{
    const std::string kind = TextField(line.fields, "kind");
    if (kind == "device-id") {
        // The first successful, non-empty device ID wins; later ones are ignored.
        if (IsFlagSet(line.fields, "ok") && m_trace.m_strDeviceId.empty()) {
            m_trace.m_strDeviceId = TextField(line.fields, "id");
        }
        return true;
    }
    const std::string operation = TextField(line.fields, "op");
    if (kind != "port" || !ReachesMachine(operation)) {
        return true;
    }
    // Must be set before the operation is taken, since TimelineAt dereferences it. A failed read
    // sets it too, which is how a recording can begin with the machine away.
    if (!m_segmentStart) {
        m_segmentStart = line.time;
    }
    if (TakeOperation(operation, line)) {
        return true;
    }
    error = "line " + std::to_string(line.number) + ": " + operation + " " + m_strProblem;
    return false;
}

bool CReplayTrace::CBuilder::TakeOperation(const std::string& operation, const TraceLine& line)
{
    if (operation == "vendor-write") {
        return TakeVendorWrite(line);
    }
    if (operation == "send-file") {
        return TakeSendFile(line);
    }
    if (operation == "vendor-read") {
        return TakeVendorRead(line);
    }
    // Take lets only four operations through, so what remains is a bulk read.
    return TakeBulkRead(line);
}

bool CReplayTrace::CBuilder::Finish(std::string& error)
{
    if (!m_segmentStart) {
        error = "no request in it reached the machine (no vendor request, bulk read or file)";
        return false;
    }
    if (m_trace.m_strDeviceId.empty()) {
        // With no device ID event, the ID comes from a recorded identity query, from segment 0 if
        // it has one, else from the first segment that does. The text ends before the zero byte,
        // or with the reply when there is none.
        if (const ReplayQuery* identity = m_trace.FindQuery(0, kRequestDeviceId, 0)) {
            const auto& reply = identity->bulkReply;
            m_trace.m_strDeviceId.assign(reply.begin(), std::find(reply.begin(), reply.end(), 0));
        }
    }
    return true;
}

bool CReplayTrace::CBuilder::Refuse(const char* problem)
{
    m_strProblem = problem;
    // Returning false lets the callers refuse and return in one statement.
    return false;
}

bool CReplayTrace::CBuilder::TakeVendorWrite(const TraceLine& line)
{
    const std::optional<long long> code = NumberField(line.fields, "request", 0, 0xFFFF);
    const std::optional<std::vector<std::uint8_t>> data = HexField(line.fields, "sent");
    if (!code || !data) {
        return Refuse(!code ? "without a request number" : "with \"sent\" not in hexadecimal");
    }
    // A failed write neither opens a segment nor a query, so the replay does not expect it. Its
    // fields have been checked all the same.
    if (!IsFlagSet(line.fields, "ok")) {
        return true;
    }
    const auto request = static_cast<std::uint16_t>(*code);
    if (IsMachineChanging(request)) {
        StartSegment(VendorWriteRequest(request, *data), line.time);
        return true;
    }
    // While m_queryStart is set, the open query is the last one of the last segment; TimelineAt
    // and TakeBulkRead rely on this. A second query simply takes over from one still open.
    m_trace.m_segments.back().queries.push_back({request, {}, {}});
    m_queryStart = line.time;
    return true;
}

bool CReplayTrace::CBuilder::TakeSendFile(const TraceLine& line)
{
    const std::optional<long long> size = NumberField(line.fields, "size", 0, std::numeric_limits<long long>::max());
    const std::optional<std::uint32_t> crc = Crc32Field(line.fields, "crc32");
    if (!size || !crc) {
        return Refuse(!size ? "without a size" : "without a CRC-32 of 8 hexadecimal digits");
    }
    // A hand-over that failed in the recording is left out, so the replay waits for the one that
    // succeeded.
    if (IsFlagSet(line.fields, "ok")) {
        StartSegment(SendFileRequest(static_cast<std::uint64_t>(*size), *crc), line.time);
    }
    return true;
}

bool CReplayTrace::CBuilder::TakeVendorRead(const TraceLine& line)
{
    const std::optional<long long> code = NumberField(line.fields, "request", 0, 0xFFFF);
    // A result of -1 marks a failed read; anything lower is refused as missing.
    const std::optional<long long> result = NumberField(line.fields, "result", -1, std::numeric_limits<int>::max());
    std::optional<std::vector<std::uint8_t>> reply = HexField(line.fields, "received");
    if (!code) {
        return Refuse("without a request number");
    }
    if (!result || !reply) {
        return Refuse(!result ? "without a result" : "with \"received\" not in hexadecimal");
    }
    std::uint32_t offset = 0;
    // Chosen before the query can be closed below, so the read that fetches the reply still lands
    // on the query's own timeline.
    CReplayTimeline& timeline = TimelineAt(line.time, offset);
    if (*result >= 0) {
        timeline.AddAnswer(offset, static_cast<std::uint16_t>(*code), std::move(*reply));
        if (*code == kRequestReply) {
            m_queryStart.reset();
        }
    } else if (FoundMachineAway(line.fields)) {
        timeline.AddAway(offset);
    }
    return true;
}

bool CReplayTrace::CBuilder::TakeBulkRead(const TraceLine& line)
{
    const std::optional<long long> result = NumberField(line.fields, "result", -1, std::numeric_limits<int>::max());
    const std::optional<std::vector<std::uint8_t>> data = HexField(line.fields, "received");
    if (!result || !data) {
        return Refuse(!result ? "without a result" : "with \"received\" not in hexadecimal");
    }
    std::uint32_t offset = 0;
    CReplayTimeline& timeline = TimelineAt(line.time, offset);
    if (*result < 0) {
        if (FoundMachineAway(line.fields)) {
            timeline.AddAway(offset);
        }
        return true;
    }
    timeline.AddPresent(offset);
    // The reply may come in several reads, which are joined in order. Outside a query the bytes
    // are dropped and only the presence is kept.
    if (m_queryStart) {
        auto& bulkReply = m_trace.m_segments.back().queries.back().bulkReply;
        bulkReply.insert(bulkReply.end(), data->begin(), data->end());
        // The identity ends with its zero byte.
        if (!data->empty() && data->back() == 0) {
            m_queryStart.reset();
        }
    }
    return true;
}

void CReplayTrace::CBuilder::StartSegment(ReplayRequest request, long long time)
{
    // Request i ends segment i and begins segment i + 1, which lets the replay use one index for
    // both. Reads from here on are timed from this request.
    m_trace.m_requests.push_back(std::move(request));
    m_trace.m_segments.emplace_back();
    m_segmentStart = time;
    m_queryStart.reset();
}

CReplayTimeline& CReplayTrace::CBuilder::TimelineAt(long long time, std::uint32_t& offset)
{
    ReplaySegment& segment = m_trace.m_segments.back();
    if (m_queryStart) {
        // The reference returned points into vectors that grow with later lines, so it must be
        // used before the next line is taken.
        offset = Offset(*m_queryStart, time);
        return segment.queries.back().timeline;
    }
    offset = Offset(*m_segmentStart, time);
    return segment.timeline;
}

std::optional<CReplayTrace> CReplayTrace::Parse(const std::string& text, std::string& error)
{
    const std::optional<std::vector<TraceLine>> lines = SplitLines(text, error);
    if (!lines) {
        return std::nullopt;
    }
    // Also the case for a text made up of blank lines.
    if (lines->empty()) {
        error = "the trace is empty";
        return std::nullopt;
    }
    CReplayTrace trace;
    // The builder writes through a reference into trace, so trace has to stay in place until
    // Finish has run.
    CBuilder builder(trace);
    for (const TraceLine& line : *lines) {
        if (!builder.Take(line, error)) {
            return std::nullopt;
        }
    }
    if (!builder.Finish(error)) {
        return std::nullopt;
    }
    return trace;
}

std::optional<CReplayTrace> CReplayTrace::Read(const std::wstring& path, std::string& error)
{
    const std::string name = WideToUtf8(path);
    CDiskFile file;
    if (!file.Open(path)) {
        error = "cannot read the trace " + name;
        return std::nullopt;
    }
    std::string text;
    for (;;) {
        const std::size_t before = text.size();
        text.resize(before + kFileChunk);
        const int count = file.Read(text.data() + before, kFileChunk);
        // The text is grown by a whole chunk before the read, then cut to what arrived; a negative
        // count cuts it back to where it was. A file of 70000 bytes may thus grow to 65536, then
        // 70000.
        text.resize(before + static_cast<std::size_t>(std::max(count, 0)));
        if (count < 0) {
            error = "cannot read the trace " + name;
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
    }
    std::optional<CReplayTrace> trace = Parse(text, error);
    if (!trace) {
        error = "the trace " + name + " cannot be replayed: " + error;
    }
    return trace;
}

const std::vector<std::uint8_t>* CReplayTrace::FindAnswer(std::size_t segment, std::uint16_t code,
                                                          std::uint32_t offset) const
{
    // Looks in the segment itself first, then back through the earlier ones for the latest answer,
    // then forward for the next one to come. A value the installer did not read in this segment is
    // thus given as last reported. The pointer returned leads into the trace.
    if (const auto* reply = m_segments.at(segment).timeline.FindAnswer(code, offset)) {
        return reply;
    }
    // The decrement in the condition lets an unsigned index count down to 0: from segment 2 it
    // visits 1, then 0.
    for (std::size_t earlier = segment; earlier-- > 0;) {
        if (const auto* reply = m_segments[earlier].timeline.FindAnswer(code, kLastOffset)) {
            return reply;
        }
    }
    for (std::size_t later = segment + 1; later < m_segments.size(); ++later) {
        // Offset 0 gives the segment's earliest answer for the code, whatever its offset.
        if (const auto* reply = m_segments[later].timeline.FindAnswer(code, 0)) {
            return reply;
        }
    }
    return nullptr;
}

const ReplayQuery* CReplayTrace::FindQuery(std::size_t segment, std::uint16_t code, unsigned count) const
{
    const ReplayQuery* last = nullptr;
    for (const ReplayQuery& query : m_segments.at(segment).queries) {
        if (query.code != code) {
            continue;
        }
        // count is 0 for the first query of the code. With two recorded, counts 0 and 1 give the
        // first and the second, and higher counts repeat the second through last.
        if (count-- == 0) {
            return &query;
        }
        last = &query;
    }
    if (last) {
        return last;
    }
    // The code was not asked in this segment, so its first recording anywhere in the trace stands
    // in; null means it was never asked.
    for (const ReplaySegment& other : m_segments) {
        for (const ReplayQuery& query : other.queries) {
            if (query.code == code) {
                return &query;
            }
        }
    }
    return nullptr;
}
