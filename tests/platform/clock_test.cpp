/*
 * Checks the process-wide clock behind GetTickCount and Sleep, first with a fake whose Sleep just
 * moves its time on, then the system clock itself.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/support/fake_clock.h"

namespace {

TEST(ClockTest, ElapsedTimeIsRightAcrossTheWrapOfTheTickCount)
{
    CFakeClock clock(0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, and unsigned 0x10 - 0xFFFFFFF0 is 0x20 again.
    const std::uint32_t start = GetTickCount();
    Sleep(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(TicksSince(start), 0x20u);
}

TEST(ClockTest, InstalledClockIsUsedUntilItIsRemoved)
{
    {
        CFakeClock clock(1000);
        Sleep(60000);  // returns at once
        EXPECT_EQ(GetTickCount(), 61000u);
        EXPECT_EQ(clock.Slept(), 60000u);
    }
    IClock* restored = SetClock(nullptr);
    EXPECT_NE(dynamic_cast<CSystemClock*>(restored), nullptr);
}

TEST(ClockTest, SystemClockMovesForward)
{
    CSystemClock clock;
    const std::uint32_t start = clock.GetTickCount();
    clock.Sleep(20);
    EXPECT_GE(clock.GetTickCount() - start, 20u);
}

} // namespace
