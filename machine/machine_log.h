#pragma once
// The record of everything that happened to a simulated machine, shared by the model and its
// link ends. Thread-safe: tests read it while the machine runs; the program prints each event
// through the listener as it is added.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "machine/machine_event.h"
#include "platform/clock.h"

class CMachineLog {
public:
    using Listener = std::function<void(const MachineEvent&)>;
    using Predicate = std::function<bool(const MachineEvent&)>;

    // Times are milliseconds of the clock since construction.
    explicit CMachineLog(IClock& clock);
    CMachineLog(const CMachineLog&) = delete;
    CMachineLog& operator=(const CMachineLog&) = delete;

    // Called for every event added from now on, in order, while the log is locked (so it must not
    // add events itself).
    void SetListener(Listener listener);
    // Stamps the event with the time and keeps it.
    void Add(MachineEvent event);

    std::vector<MachineEvent> GetEvents() const;
    std::vector<MachineEvent> GetEvents(const Predicate& predicate) const;
    // Waits (real time) until some event kept at or after position from matches; its position,
    // or -1 when none did within the timeout.
    long WaitFor(const Predicate& predicate, std::uint32_t timeoutMilliseconds, std::size_t from = 0) const;

private:
    IClock& m_clock;
    std::uint32_t m_dwStart;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_added;
    std::vector<MachineEvent> m_events;
    Listener m_listener;
};

// A predicate for events of one kind.
CMachineLog::Predicate EventOfKind(const std::string& kind);
