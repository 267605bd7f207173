/*
 * Keeps one flag under a mutex: raising sets it and wakes the waiters, and it stays set through a
 * wait until a take lowers it.
 */
#include "platform/wake_signal.h"

#include <chrono>

void CWakeSignal::Raise()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRaised = true;
    m_raised.notify_all();
}

bool CWakeSignal::IsRaised()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRaised;
}

bool CWakeSignal::Take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool raised = m_bRaised;
    m_bRaised = false;
    return raised;
}

void CWakeSignal::WaitFor(std::uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag is tested before sleeping, so an earlier raise returns at once, and a spurious
    // wakeup goes back to waiting.
    m_raised.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bRaised; });
}
