#pragma once
// A clock that holds every sleep of one length (the monitor's cycle) until the test lets it go, so
// a test counts a polling thread's cycles instead of waiting for them. Other sleeps and the tick
// count are the system's. Installed for the lifetime of the object; let everything run free before
// the polling thread is stopped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

class CSteppedClock final : public IClock {
public:
    explicit CSteppedClock(std::uint32_t steppedSleep) : m_nSteppedSleep(steppedSleep), m_pPrevious(SetClock(this)) {}
    ~CSteppedClock() override
    {
        RunFree();
        SetClock(m_pPrevious);
    }
    CSteppedClock(const CSteppedClock&) = delete;
    CSteppedClock& operator=(const CSteppedClock&) = delete;

    std::uint32_t GetTickCount() override { return m_system.GetTickCount(); }
    void Sleep(std::uint32_t milliseconds) override
    {
        if (milliseconds != m_nSteppedSleep) {
            m_system.Sleep(milliseconds);
            return;
        }
        std::unique_lock lock(m_mutex);
        const std::uint64_t cycle = ++m_nCycles;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_bFree || m_nReleased >= cycle; });
    }

    // Waits until the sleeper has finished this many cycles in all (it is then held in its sleep);
    // false when that takes more than 30 seconds.
    bool WaitForCycles(std::uint64_t cycles)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_nCycles >= cycles; });
    }
    // Lets the held sleeper run one more cycle and waits until it has finished it.
    bool Step()
    {
        std::uint64_t cycles = 0;
        {
            std::lock_guard lock(m_mutex);
            m_nReleased = m_nCycles;
            cycles = m_nCycles + 1;
            m_changed.notify_all();
        }
        return WaitForCycles(cycles);
    }
    void RunFree()
    {
        std::lock_guard lock(m_mutex);
        m_bFree = true;
        m_changed.notify_all();
    }
    std::uint64_t Cycles()
    {
        std::lock_guard lock(m_mutex);
        return m_nCycles;
    }

private:
    const std::uint32_t m_nSteppedSleep;
    CSystemClock m_system;
    IClock* m_pPrevious;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_nCycles = 0;
    std::uint64_t m_nReleased = 0;
    bool m_bFree = false;
};
