#pragma once
// A clock whose sleeps return at once and move its tick count on instead, so waits of seconds run
// in no time. Installed for the lifetime of the object.

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

class CFakeClock final : public IClock {
public:
    // Starts close to the wrap of the 32-bit count unless told otherwise, so every wait is also
    // checked across the wrap.
    explicit CFakeClock(std::uint32_t start = 0xFFFFF000u) : m_nNow(start), m_pPrevious(SetClock(this)) {}
    ~CFakeClock() override { SetClock(m_pPrevious); }
    CFakeClock(const CFakeClock&) = delete;
    CFakeClock& operator=(const CFakeClock&) = delete;

    std::uint32_t GetTickCount() override { return m_nNow.load(); }
    void Sleep(std::uint32_t milliseconds) override
    {
        m_nNow += milliseconds;
        m_nSlept += milliseconds;
    }
    void Advance(std::uint32_t milliseconds) { m_nNow += milliseconds; }
    // Milliseconds slept since construction.
    std::uint64_t Slept() const { return m_nSlept.load(); }

private:
    std::atomic<std::uint32_t> m_nNow;
    std::atomic<std::uint64_t> m_nSlept{0};
    IClock* m_pPrevious;
};
