#pragma once
// A flag one thread raises to end another's sleep early (see SleepUntilWoken in platform/clock.h).
// It stays raised until the sleeper takes it, so a raise that comes before the sleep is not lost.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CWakeSignal {
public:
    void Raise();
    bool IsRaised();
    // Whether it was raised; lowers it.
    bool Take();
    // Waits until it is raised or the time (real time) has passed; leaves it as it is.
    void WaitFor(std::uint32_t milliseconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_raised;
    bool m_bRaised = false;
};
