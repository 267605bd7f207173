#pragma once
// The millisecond tick count and sleep that every wait of the program uses.
//
// The tick count is a 32-bit count that wraps after about 49.7 days, so waits always compare the
// difference "now - start" as an unsigned 32-bit value. Tests replace the clock to measure waits of
// several seconds without waiting.

#include <cstdint>

#include "platform/wake_signal.h"

class IClock {
public:
    virtual ~IClock() = default;
    virtual std::uint32_t GetTickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // Sleeps the time, or less once the signal is raised. This default, for clocks that stand in
    // for time, sleeps the whole time unless the signal is raised already.
    virtual void SleepUntilWoken(std::uint32_t milliseconds, CWakeSignal& signal);
};

// The steady clock of the system: the real time since an arbitrary start, and a real sleep (cut
// short in a stoppable thread asked to stop).
class CSystemClock final : public IClock {
public:
    std::uint32_t GetTickCount() override;
    void Sleep(std::uint32_t milliseconds) override;
    // Also returns at once in a stoppable thread asked to stop, but a stop asked for during the
    // wait does not end it.
    void SleepUntilWoken(std::uint32_t milliseconds, CWakeSignal& signal) override;
};

// Installs a clock for the whole process and returns the one it replaces; null restores the
// system clock. The clock must outlive its use.
IClock* SetClock(IClock* clock);

std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);
void SleepUntilWoken(std::uint32_t milliseconds, CWakeSignal& signal);

// Milliseconds passed since the tick count start, correct across a wrap of the count.
inline std::uint32_t TicksSince(std::uint32_t start) { return GetTickCount() - start; }
