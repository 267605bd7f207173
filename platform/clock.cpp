/*
 * Forwards the free time functions to one process-wide clock, held in an atomic pointer so that it
 * can be swapped while other threads read it.
 */
#include "platform/clock.h"

#include <atomic>

#include "platform/stoppable_thread.h"

namespace {

CSystemClock g_systemClock;
std::atomic<IClock*> g_clock{&g_systemClock};

} // namespace

void CSystemClock::Sleep(std::uint32_t milliseconds)
{
    SleepUnlessStopped(milliseconds);
}

void CSystemClock::SleepUntilWoken(std::uint32_t milliseconds, CWakeSignal& signal)
{
    if (!IsStopRequested()) {
        signal.WaitFor(milliseconds);
    }
}

void IClock::SleepUntilWoken(std::uint32_t milliseconds, CWakeSignal& signal)
{
    // This is the clock's own virtual Sleep, not the free function.
    if (!signal.IsRaised()) {
        Sleep(milliseconds);
    }
}

IClock* SetClock(IClock* clock)
{
    // Null is mapped to the system clock, so the forwarding functions never meet a null pointer.
    return g_clock.exchange(clock != nullptr ? clock : &g_systemClock);
}

std::uint32_t GetTickCount()
{
    return g_clock.load()->GetTickCount();
}

void Sleep(std::uint32_t milliseconds)
{
    g_clock.load()->Sleep(milliseconds);
}

void SleepUntilWoken(std::uint32_t milliseconds, CWakeSignal& signal)
{
    g_clock.load()->SleepUntilWoken(milliseconds, signal);
}
