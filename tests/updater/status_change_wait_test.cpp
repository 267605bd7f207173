// The wait between two polls of the install session: the period counts from the previous poll,
// and a changed machine state announced by the (scripted) service ends it at once.
#include "updater/status_change_wait.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"
#include "tests/updater/scripted_service.h"

namespace {

constexpr std::uint32_t kPeriod = 300;
constexpr std::uint32_t kNormalState = 0x00000000;
constexpr std::uint32_t kWaitingForImage = 0x81000000;

TEST(StatusChangeWaitTest, WithoutAChangeTheWaitEndsOnePeriodAfterThePreviousPoll)
{
    CFakeClock clock;
    CScriptedService service;
    CStatusChangeWait wait(kPeriod);

    clock.Advance(100);
    EXPECT_FALSE(wait.WaitForNextPoll());
    EXPECT_EQ(clock.Slept(), kPeriod - 100);
    // A poll that took longer than the period is followed by the next one at once.
    clock.Advance(kPeriod + 100);
    EXPECT_FALSE(wait.WaitForNextPoll());
    EXPECT_EQ(clock.Slept(), kPeriod - 100);
    EXPECT_FALSE(wait.WaitForNextPoll());
    EXPECT_EQ(clock.Slept(), 2 * kPeriod - 100);
}

// With the system clock: a lost notice would let the wait run its whole period and say so. The
// period is long beside a notice's delivery, so a busy computer does not end it first.
TEST(StatusChangeWaitTest, AChangedStateEndsTheWaitAndAnUnchangedOneDoesNot)
{
    constexpr std::uint32_t kLongPeriod = 1000;
    CScriptedService service;
    service.SetState(kNormalState);
    CStatusChangeWait wait(kLongPeriod);

    service.SetState(kWaitingForImage);
    EXPECT_TRUE(wait.WaitForNextPoll());
    service.SetState(kWaitingForImage);
    EXPECT_FALSE(wait.WaitForNextPoll());
    service.SetState(kNormalState);
    EXPECT_TRUE(wait.WaitForNextPoll());
}

} // namespace
