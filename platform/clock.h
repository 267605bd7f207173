#pragma once
// The millisecond tick count and sleep that every wait of the program uses.
//
// The tick count is a 32-bit count that wraps after about 49.7 days, so waits always compare the
// difference "now - start" as an unsigned 32-bit value. Tests replace the clock to measure waits of
// several seconds without waiting.

#include <cstdint>

#include "platform/clock_source.h"
#include "platform/wake_signal.h"

std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);
void SleepUntilWoken(std::uint32_t milliseconds, CWakeSignal& signal);

// Milliseconds passed since the tick count start, correct across a wrap of the count.
inline std::uint32_t TicksSince(std::uint32_t start) { return GetTickCount() - start; }
