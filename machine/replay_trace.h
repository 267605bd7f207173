#pragma once
// A recorded installer trace (JSON lines, one event a line) read as the machine's side of it: the
// requests that changed the machine, in their order, and between them segments of what the
// machine answered.
//
// The trace is cut at each request that changes the machine (a successful start or continue
// request, a file handed over). Segment 0 runs from the first request that reached the machine to
// the first such cut, segment k from cut k on. Each segment holds its reads (status, probe, info
// block, ...) at their offsets from its beginning, and its queries: a vendor write that only asks
// something (version texts, error numbers, the identity) with the reads that followed it up to its
// reply fetch (vendor-read 3, or the bulk read ending the identity with its zero byte), at their
// offsets from the write. Reads inside a query belong to the query only.
//
// Failed writes and hand-overs never reached the machine and are left out; so are the port's own
// operations (open, lock, is-connected, send-state) and every event of other kinds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/replay_request.h"
#include "machine/replay_timeline.h"

struct ReplayQuery {
    std::uint16_t code = 0;
    CReplayTimeline timeline;
    // The data of the bulk reads that followed the write, together (the identity of request 524).
    std::vector<std::uint8_t> bulkReply;
};

struct ReplaySegment {
    CReplayTimeline timeline;
    std::vector<ReplayQuery> queries;
};

class CReplayTrace {
public:
    // The trace in the file. Nothing, with the reason for people in error, when the file cannot
    // be read or is no trace the machine can replay (see Parse).
    static std::optional<CReplayTrace> Read(const std::wstring& path, std::string& error);
    // The trace in the text. Nothing, with the reason (and the line it is on), when a line is not
    // a JSON object with "t" and "kind", a port event lacks a field the replay needs or has one of
    // the wrong form, or no request ever reached the machine.
    static std::optional<CReplayTrace> Parse(const std::string& text, std::string& error);

    // Request k starts segment k + 1; so there is one segment more than requests.
    const std::vector<ReplayRequest>& GetRequests() const { return m_requests; }
    const std::vector<ReplaySegment>& GetSegments() const { return m_segments; }
    // The IEEE 1284 device ID the recording shows: the one the installer recorded, else the
    // identity request 524 returned; empty when it shows neither.
    const std::string& GetDeviceId() const { return m_strDeviceId; }

    // The reply recorded for a vendor read of code at offset in the segment (outside its queries);
    // when the segment has none, the last one of the segments before, else the first one of the
    // segments after. Null when the code was never read outside a query.
    const std::vector<std::uint8_t>* FindAnswer(std::size_t segment, std::uint16_t code, std::uint32_t offset) const;
    // The recorded query that a write of code answers, the count-th (from 0) of that code in its
    // segment: that one; else the last of the code in the segment; else the first of the code in
    // the whole recording. Null when the code was never asked.
    const ReplayQuery* FindQuery(std::size_t segment, std::uint16_t code, unsigned count) const;

private:
    class CBuilder;

    std::vector<ReplayRequest> m_requests;
    std::vector<ReplaySegment> m_segments;
    std::string m_strDeviceId;
};
