/*
 * Keeps a time-stamped list of events behind one mutex. Add stamps, stores, calls the listener and
 * wakes the waiters in WaitFor, while the GetEvents calls hand out copies that stay valid after
 * the lock is released.
 */
#include "machine/machine_log.h"

#include <chrono>

CMachineLog::CMachineLog(IClock& clock) : m_clock(clock), m_dwStart(clock.GetTickCount()) {}

void CMachineLog::SetListener(Listener listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_listener = std::move(listener);
}

void CMachineLog::Add(MachineEvent event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Unsigned subtraction stays right when the tick count wraps. Stamping under the lock keeps
    // the times in the order of the list.
    event.time = m_clock.GetTickCount() - m_dwStart;
    m_events.push_back(std::move(event));
    if (m_listener) {
        m_listener(m_events.back());
    }
    m_added.notify_all();
}

std::vector<MachineEvent> CMachineLog::GetEvents() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

std::vector<MachineEvent> CMachineLog::GetEvents(const Predicate& predicate) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<MachineEvent> matching;
    for (const MachineEvent& event : m_events) {
        if (predicate(event)) {
            matching.push_back(event);
        }
    }
    return matching;
}

long CMachineLog::WaitFor(const Predicate& predicate, std::uint32_t timeoutMilliseconds, std::size_t from) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    long found = -1;
    const auto matches = [&] {
        for (std::size_t i = from; i < m_events.size(); ++i) {
            if (predicate(m_events[i])) {
                found = static_cast<long>(i);
                return true;
            }
        }
        return false;
    };
    // The condition is tested before the first wait, so an event already kept is found at once.
    // The lock is released while waiting, and each wake-up scans again from the starting position.
    m_added.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), matches);
    return found;
}

CMachineLog::Predicate EventOfKind(const std::string& kind)
{
    // The kind is captured by copy because the predicate may outlive the argument.
    return [kind](const MachineEvent& event) { return event.kind == kind; };
}
