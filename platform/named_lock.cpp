/*
 * Builds a nestable, timed lock on the system's lock: TryTake takes that lock with the first
 * level, Release returns it with the last, and Wait repeats TryTake.
 */
#include "platform/named_lock.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/stoppable_thread.h"

namespace {

constexpr std::uint32_t kPollMilliseconds = 5;

} // namespace

// Polls on the process clock rather than waiting in the system: a stop request then ends the wait,
// and a test clock runs it.
bool CNamedLock::Wait(std::uint32_t timeoutMilliseconds)
{
    if (!IsValid()) {
        return false;
    }
    const std::uint32_t start = GetTickCount();
    // Tries before looking at the clock, so a timeout of 0 still makes one attempt.
    while (!TryTake()) {
        const std::uint32_t elapsed = TicksSince(start);
        if (elapsed >= timeoutMilliseconds || IsStopRequested()) {
            return false;
        }
        // The check above guarantees that time is left, so the subtraction cannot wrap.
        Sleep(std::min(kPollMilliseconds, timeoutMilliseconds - elapsed));
    }
    return true;
}

bool CNamedLock::Release()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_nLevel == 0 || m_owner != std::this_thread::get_id()) {
        return false;
    }
    if (--m_nLevel == 0) {
        m_owner = std::thread::id();
        ReleaseSystemLock();
    }
    return true;
}

bool CNamedLock::TryTake()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_nLevel > 0) {
        // Refused without asking the system: flock would grant the same open file again, letting a
        // second thread in.
        if (m_owner != self) {
            return false;
        }
        ++m_nLevel;
        return true;
    }
    if (!TakeSystemLock()) {
        return false;
    }
    m_owner = self;
    m_nLevel = 1;
    return true;
}
