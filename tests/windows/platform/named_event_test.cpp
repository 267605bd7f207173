/*
 * Checks the named event as a manual-reset event shared between processes: a set stays until a
 * reset, is seen by every waiter, and both act across handles and processes. The tests hold one
 * end themselves and run this program again in the set-event or wait-event role for the other,
 * reading the outcome from the exit code. Names travel as arguments because a child could not
 * rebuild them from its own process id.
 */
#include "platform/named_event.h"

#include "tests/windows/platform/test_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/win32/windows_api.h"

namespace {

// Arguments: event name. Sets it.
int SetEventRole(const std::vector<std::wstring>& arguments)
{
    CNamedEvent event(arguments.at(0));
    return event.Set() ? 0 : 1;
}

// Arguments: event name, timeout. 0 when it was set within the timeout, 1 when not.
int WaitEventRole(const std::vector<std::wstring>& arguments)
{
    CNamedEvent event(arguments.at(0));
    return event.Wait(static_cast<std::uint32_t>(std::stoul(arguments.at(1)))) == EventWait::kSignalled ? 0 : 1;
}

const bool g_bRolesRegistered =
    RegisterChildRole(L"set-event", &SetEventRole) && RegisterChildRole(L"wait-event", &WaitEventRole);

class NamedEventTest : public testing::Test {
protected:
    // The same in each test of a run, so the handles of one test must be closed at its end for the
    // next to start with a fresh, reset event.
    const std::wstring m_strName = UniqueObjectName(L"", L"USB Simulator Control Request");
};

TEST_F(NamedEventTest, IsTheManualResetEventOfExactlyTheNameAndStartsReset)
{
    CNamedEvent event(m_strName);
    ASSERT_TRUE(event.IsValid());
    EXPECT_FALSE(event.IsSet());
    HANDLE opened = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, m_strName.c_str());
    ASSERT_NE(opened, nullptr) << "the name is used unescaped";
    SetEvent(opened);
    EXPECT_EQ(event.Wait(0), EventWait::kSignalled);
    // An auto-reset event would have been used up by the wait before.
    EXPECT_EQ(event.Wait(0), EventWait::kSignalled) << "a wait does not reset it";
    CloseHandle(opened);
}

TEST_F(NamedEventTest, ASetInAnotherProcessEndsTheWaitAndStaysUntilReset)
{
    CNamedEvent event(m_strName);
    EXPECT_EQ(event.Wait(20), EventWait::kTimedOut);
    // The child runs from a second thread so that this one is already free to wait. The join comes
    // before the reset, which the child's set could otherwise undo.
    std::thread setter([&] { EXPECT_EQ(RunChild(L"set-event", {m_strName}), 0); });
    EXPECT_EQ(event.Wait(20000), EventWait::kSignalled);
    setter.join();
    EXPECT_TRUE(event.IsSet());
    ASSERT_TRUE(event.Reset());
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), EventWait::kTimedOut);
}

TEST_F(NamedEventTest, EveryWaitingProcessSeesOneSet)
{
    CNamedEvent event(m_strName);
    CTestChild first(L"wait-event", {m_strName, L"20000"});
    CTestChild second(L"wait-event", {m_strName, L"20000"});
    ASSERT_TRUE(first.IsStarted() && second.IsStarted());
    // Gives both children time to be waiting. One that is slower still passes, since the event
    // stays set.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(event.Set());
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
}

TEST_F(NamedEventTest, AResetInAnotherProcessIsSeenHere)
{
    CNamedEvent event(m_strName);
    ASSERT_TRUE(event.Set());
    CNamedEvent other(m_strName);
    ASSERT_TRUE(other.Reset());
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(RunChild(L"wait-event", {m_strName, L"0"}), 1);
}

TEST_F(NamedEventTest, ANameTakenByAnotherKindOfObjectGivesAnInvalidEvent)
{
    // Events and mutexes share one name space in the system, so an event cannot be created under a
    // mutex's name while that mutex exists.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, m_strName.c_str());
    ASSERT_NE(mutex, nullptr);
    CNamedEvent event(m_strName);
    EXPECT_FALSE(event.IsValid());
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.Reset());
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), EventWait::kFailed);
    CloseHandle(mutex);
}

} // namespace
