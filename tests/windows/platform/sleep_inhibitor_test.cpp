/*
 * Checks that the sleep inhibitor asks the system to stay up once and clears the request once, by
 * release or destructor, and that a refused request is not held. Three tests put a recorder in
 * place of the system call and compare the flags it was given; the last lets the real call through
 * and asks the system what is left.
 */
#include "platform/sleep_inhibitor.h"

#include "platform/win32/execution_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/windows_api.h"

namespace {

// Records the states asked for and answers with the given result.
class CExecutionStateRecorder {
public:
    // Sets the answer and empties the list before the function is installed, so an inhibitor must
    // be created after the recorder to be recorded.
    explicit CExecutionStateRecorder(std::uint32_t answer)
    {
        s_nAnswer = answer;
        s_flags.clear();
        m_previous = SetExecutionStateFunction(&Record);
    }
    // Puts the earlier function back, which the test that uses the real system depends on.
    ~CExecutionStateRecorder() { SetExecutionStateFunction(m_previous); }

    const std::vector<std::uint32_t>& Flags() const { return s_flags; }

private:
    static std::uint32_t Record(std::uint32_t flags)
    {
        s_flags.push_back(flags);
        return s_nAnswer;
    }

    // Static because Record is handed over as a plain function pointer and has no object to reach.
    // Only one recorder can be in use at a time.
    static inline std::vector<std::uint32_t> s_flags;
    static inline std::uint32_t s_nAnswer = 0;
    ExecutionStateFunction m_previous;
};

const std::wstring kWho = L"TRV-61KZ Firmware Installer";
const std::wstring kWhy = L"installing firmware";

TEST(SleepInhibitorTest, KeepsTheSystemUpUntilReleasedOnce)
{
    CExecutionStateRecorder recorder(ES_CONTINUOUS);
    {
        CSleepInhibitor inhibitor(kWho, kWhy);
        EXPECT_TRUE(inhibitor.IsHeld());
        EXPECT_EQ(recorder.Flags(), (std::vector<std::uint32_t>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED}));
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.IsHeld());
    }
    EXPECT_EQ(recorder.Flags(), (std::vector<std::uint32_t>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}))
        << "cleared once, by the release, not again by the destructor";
}

TEST(SleepInhibitorTest, TheDestructorClearsTheState)
{
    CExecutionStateRecorder recorder(ES_CONTINUOUS);
    { CSleepInhibitor inhibitor(kWho, kWhy); }
    EXPECT_EQ(recorder.Flags(), (std::vector<std::uint32_t>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
}

TEST(SleepInhibitorTest, ARefusedStateIsNotHeldAndNotCleared)
{
    // The system call returns the previous state, or 0 when it fails, so 0 plays the refusal and
    // ES_CONTINUOUS in the other tests a success.
    CExecutionStateRecorder recorder(0);
    { CSleepInhibitor inhibitor(kWho, kWhy); EXPECT_FALSE(inhibitor.IsHeld()); }
    EXPECT_EQ(recorder.Flags(), (std::vector<std::uint32_t>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED}));
}

TEST(SleepInhibitorTest, TheSystemGrantsTheStateAndTakesItBack)
{
    CSleepInhibitor inhibitor(kWho, kWhy);
    EXPECT_TRUE(inhibitor.IsHeld());
    inhibitor.Release();
    // The call returns the state in force before it, so asking for nothing new reveals what was
    // left. The state belongs to the thread, so this must run on the one that used the inhibitor.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS) & ES_SYSTEM_REQUIRED, 0u) << "nothing left asked for";
}

} // namespace
