#pragma once
// The machine's side of a recorded installer trace, played back to an installer through the same
// link ends as the simulated machine.
//
// How often an installer reads the status, a version or the device ID depends on its timing, so
// the replay follows only the requests that change the machine (start, continue and finish, the
// files handed over), in their recorded order, and answers every read from what the machine
// answered in the recording at the same time after the last such request: the last answer
// recorded at or before that time in the segment (see CReplayTrace), or its first answer when the
// read comes earlier. The machine is away while the recording found it away, so an installer sees
// it restart as recorded. Before the first request the clock of segment 0 stands still, unless the
// recording begins with the machine away (then no request could reach it; it runs from the start).
//
// A write that only asks something (a version text, the error numbers, the identity) switches the
// reads to the recorded query of the same code (the count-th in the segment, see FindQuery) until
// its reply is fetched: the status then shows the command and the reply coming as recorded, and
// the fetch or the bulk reads return the recorded reply. Replies are the recorded wire bytes, so a
// big-endian machine replays as big-endian.
//
// A changing request that differs from the next recorded one (or comes after the last) is logged
// as "diverged" with both, and the replay stops for good: the machine goes away and does not come
// back, so the installer ends on a lost machine. A file that diverges is also refused.
//
// Events it logs besides those of the simulated machine ("request", "device-id", "bulk-in",
// "bulk-out", "attach", "detach" with reason "as recorded" or why the replay stopped):
//   replay    trace (its name), requests (how many changing requests it holds)
//   followed  number (from 1), of, request: a changing request that matched the recording
//   diverged  number, expected, received: the changing request that did not

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/machine_log.h"
#include "machine/replay_trace.h"
#include "platform/clock.h"

class CReplayMachine final : public IMachine {
public:
    // Logs "replay" with the trace's name.
    CReplayMachine(CReplayTrace trace, const std::string& traceName, IClock& clock, CMachineLog& log);
    CReplayMachine(const CReplayMachine&) = delete;
    CReplayMachine& operator=(const CReplayMachine&) = delete;

    // The machine comes and goes as recorded.
    void Update() override;
    std::optional<std::uint32_t> MillisecondsToNextChange() override;

    bool IsAttached() const override { return m_bAttached; }
    // The replay takes nothing on the bulk-out pipe but never holds it.
    bool IsBulkOutHeld() const override { return false; }
    // Stops the replay: the recording cannot say how the machine comes back.
    void GoAway(const std::string& reason) override;

    std::vector<std::uint8_t> VendorRead(std::uint16_t code, std::size_t length) override;
    void VendorWrite(std::uint16_t code, const std::vector<std::uint8_t>& data) override;
    // The recorded device ID, else the default identity of the simulated machine.
    std::vector<std::uint8_t> ReadDeviceId(std::size_t length) override;
    // The rest of the active query's recorded bulk reply; nothing outside such a query.
    std::vector<std::uint8_t> BulkIn(std::size_t length) override;
    // The installer hands images over as files: bytes on the bulk-out pipe diverge.
    void BulkOut(const std::uint8_t* data, std::size_t length) override;
    // False (refused) unless the file is the next recorded hand-over, by size and CRC-32.
    bool ReceiveOutputFile(const std::wstring& path) override;
    void ReceiveJob(const std::vector<std::uint8_t>& bytes) override;

private:
    struct ActiveQuery {
        const ReplayQuery* query;
        std::uint32_t start;
        std::size_t bulkSent;
    };

    // Every request: starts segment 0's clock at the first one, then brings the presence up to date.
    void TakeRequest();
    std::uint32_t SegmentElapsed();
    // The timeline the reads follow now, with the time elapsed on it: the active query's while it
    // has reads, else the segment's.
    const CReplayTimeline& ActiveTimeline(std::uint32_t& elapsed);
    std::vector<std::uint8_t> RecordedAnswer(std::uint16_t code);
    void StartQuery(std::uint16_t code);
    // Follows the request when it is the next recorded one; else the replay diverges. True when followed.
    bool TakeChange(const ReplayRequest& received);
    void Diverge(const std::string& received);
    void Stop(const std::string& reason);
    void SetAttached(bool attached, const std::string& reason);

    const CReplayTrace m_trace;
    IClock& m_clock;
    CMachineLog& m_log;
    std::string m_strDeviceId;

    // The segment in force: as many as the changing requests followed.
    std::size_t m_nSegment = 0;
    std::optional<std::uint32_t> m_dwSegmentStart;
    std::optional<ActiveQuery> m_query;
    // Query writes of each code in the segment so far.
    std::map<std::uint16_t, unsigned> m_queryCounts;
    bool m_bAttached = true;
    bool m_bStopped = false;
};
