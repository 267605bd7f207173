// Ctrl+C and SIGTERM counted while the object lives, and the handling before it back afterwards.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/interrupt_signal.h"

namespace {

// The disposition of the signal as the process has it now.
void (*CurrentHandler(int signal))(int)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(InterruptSignalTest, SignalsAreCountedByKindInsteadOfEndingTheProcess)
{
    const CInterruptSignal interrupts;
    EXPECT_EQ(interrupts.GetCount(InterruptKind::kCtrlC), 0);
    EXPECT_EQ(interrupts.GetCount(InterruptKind::kTerminate), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(interrupts.GetCount(InterruptKind::kCtrlC), 2);
    EXPECT_EQ(interrupts.GetCount(InterruptKind::kTerminate), 1);
}

TEST(InterruptSignalTest, TheHandlingBeforeComesBackAndANewObjectCountsAfresh)
{
    signal(SIGINT, SIG_IGN);
    {
        const CInterruptSignal interrupts;
        EXPECT_NE(CurrentHandler(SIGINT), SIG_IGN);
        EXPECT_NE(CurrentHandler(SIGTERM), SIG_DFL);
        raise(SIGTERM);
        EXPECT_EQ(interrupts.GetCount(InterruptKind::kTerminate), 1);
    }
    EXPECT_EQ(CurrentHandler(SIGINT), SIG_IGN);
    EXPECT_EQ(CurrentHandler(SIGTERM), SIG_DFL);
    {
        const CInterruptSignal interrupts;
        EXPECT_EQ(interrupts.GetCount(InterruptKind::kTerminate), 0);
    }
    signal(SIGINT, SIG_DFL);
}

} // namespace
