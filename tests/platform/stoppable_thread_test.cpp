// A stoppable thread ends as soon as it is asked to, even in the middle of a long sleep or a long
// wait for a named lock, and one that does not end in time is abandoned without harm.

#include "platform/stoppable_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/named_lock.h"

namespace {

constexpr std::uint32_t kHour = 3600 * 1000;
// Long enough for any thread to end once asked; far below the waits the bodies start.
constexpr std::uint32_t kEndTimeout = 10000;

TEST(StoppableThreadTest, TheBodyRunsAndIsJoined)
{
    std::atomic<bool> ran{false};
    CStoppableThread thread;
    ASSERT_TRUE(thread.Start([&] { ran = true; }));
    EXPECT_FALSE(thread.Start([] {}));
    EXPECT_TRUE(thread.WaitForEnd(kEndTimeout));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.HasEnded());
}

TEST(StoppableThreadTest, AStopCutsAnHourLongSleepShort)
{
    std::promise<bool> sleptFully;
    CStoppableThread thread;
    ASSERT_TRUE(thread.Start([&] {
        Sleep(kHour);
        sleptFully.set_value(!IsStopRequested());
    }));
    thread.RequestStop();
    ASSERT_TRUE(thread.WaitForEnd(kEndTimeout));
    EXPECT_FALSE(sleptFully.get_future().get());
}

TEST(StoppableThreadTest, AStopMakesANamedLockWaitGiveUp)
{
    std::string directory = (std::filesystem::temp_directory_path() / "trv_stoppable_XXXXXX").string();
    ASSERT_NE(mkdtemp(directory.data()), nullptr);
    const std::wstring name = L"Global\\RemoteController stoppable";
    CNamedLock holder(name, directory);
    ASSERT_TRUE(holder.Wait(0));

    std::promise<bool> waiting;
    std::promise<bool> obtained;
    CStoppableThread thread;
    ASSERT_TRUE(thread.Start([&] {
        CNamedLock lock(name, directory);
        waiting.set_value(true);
        obtained.set_value(lock.Wait(kHour));
    }));
    waiting.get_future().wait();
    thread.RequestStop();
    ASSERT_TRUE(thread.WaitForEnd(kEndTimeout));
    EXPECT_FALSE(obtained.get_future().get());
    std::filesystem::remove_all(directory);
}

TEST(StoppableThreadTest, ALateThreadIsAbandonedAndFinishesOnItsOwn)
{
    // What the body uses it holds itself, so it outlives the thread object.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_future<void> released = release->get_future().share();
    auto thread = std::make_unique<CStoppableThread>();
    ASSERT_TRUE(thread->Start([released, finished] {
        released.wait();
        *finished = true;
    }));
    thread->RequestStop();
    EXPECT_FALSE(thread->WaitForEnd(50));
    thread->Abandon();
    EXPECT_FALSE(thread->HasEnded());

    release->set_value();
    while (!thread->HasEnded()) {
        SleepUnlessStopped(5);
    }
    EXPECT_TRUE(*finished);
    // A thread object whose thread still runs is destroyed without waiting.
    auto blocked = std::make_shared<std::promise<void>>();
    auto late = std::make_unique<CStoppableThread>();
    ASSERT_TRUE(late->Start([gate = blocked->get_future().share()] { gate.wait(); }));
    late.reset();
    blocked->set_value();
}

TEST(StoppableThreadTest, OtherThreadsAreNeverStopped)
{
    EXPECT_FALSE(IsStopRequested());
    EXPECT_TRUE(SleepUnlessStopped(1));
}

} // namespace
