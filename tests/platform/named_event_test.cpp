/*
 * Tests CNamedEvent, a manual-reset event whose state lives in a four-byte shared memory object
 * found by name. Objects of one name, in one process or several, must see the same state, and a
 * set must wake whoever is blocked. Tests across processes fork a child and order the steps with
 * pipes, while the child reports through its exit status. Where a wake-up is the point, the test
 * first waits until the other side is really blocked in the futex, since a set that came earlier
 * would let the wait return without any wake.
 */
#include "platform/named_event.h"

#include "platform/shared_memory.h"
#include "tests/platform/process_helpers.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform_test::CPipe;
using platform_test::CurrentThreadId;
using platform_test::RunChild;
using platform_test::UniqueName;
using platform_test::WaitForChild;
using platform_test::WaitUntilInSharedFutexWait;

constexpr std::uint32_t kShortWait = 50;
// Long enough never to run out while a test waits for a set that does come.
constexpr std::uint32_t kLongWait = 30000;

// Each test's event names, whose objects are removed at the end of the test: events themselves
// leave their name behind on purpose.
class NamedEventTest : public testing::Test {
protected:
    std::wstring NewName()
    {
        // The name is noted before anything is created under it, so a test that stops at a failed
        // ASSERT is cleaned up too.
        m_names.push_back(UniqueName(L"event"));
        return m_names.back();
    }

    void TearDown() override
    {
        for (const std::wstring& name : m_names) {
            shm_unlink(SharedMemoryObjectName(name).c_str());
        }
    }

    // Linux shows shared memory objects as files in /dev/shm, so stat can look at them. The object
    // name brings its own leading slash.
    static std::string DevShmPath(const std::wstring& name) { return "/dev/shm" + SharedMemoryObjectName(name); }

private:
    std::vector<std::wstring> m_names;
};

// A child process that opens its own event of the name, says so on the pipe and waits for it: its
// exit status is 0 when the wait was signalled.
pid_t StartChildWaiter(const std::wstring& name, CPipe& waiting)
{
    // Exit status 10 means the event could not be opened or reported, 11 that the wait ended
    // without a signal.
    const pid_t child = RunChild([&] {
        waiting.CloseReadEnd();
        CNamedEvent childEvent(name);
        if (!childEvent.IsValid() || !waiting.Send()) {
            return 10;
        }
        return childEvent.Wait(kLongWait) == EventWait::kSignalled ? 0 : 11;
    });
    // With the parent's copy of the write end closed, a child that dies before sending gives
    // Receive an end of file instead of blocking it forever.
    waiting.CloseWriteEnd();
    return child;
}

TEST_F(NamedEventTest, NewEventIsResetAndItsWaitTimesOut)
{
    CNamedEvent event(NewName());
    ASSERT_TRUE(event.IsValid());
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), EventWait::kTimedOut);
    EXPECT_EQ(event.Wait(kShortWait), EventWait::kTimedOut);
    EXPECT_FALSE(event.IsSet());
}

TEST_F(NamedEventTest, TimeoutIsRealTimeNotTheReplaceableTickCount)
{
    CNamedEvent event(NewName());
    const CFakeClock clock;
    EXPECT_EQ(event.Wait(kShortWait), EventWait::kTimedOut);
    // Had the wait slept through the replaceable clock, the fake would have counted the time here.
    EXPECT_EQ(clock.Slept(), 0u);
}

TEST_F(NamedEventTest, SetEventStaysSetUntilReset)
{
    CNamedEvent event(NewName());
    ASSERT_TRUE(event.Set());
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(event.Wait(0), EventWait::kSignalled);
    EXPECT_EQ(event.Wait(kShortWait), EventWait::kSignalled);
    EXPECT_EQ(event.Wait(0), EventWait::kSignalled);
    // Setting a set event succeeds and changes nothing; the second Reset below checks the same for
    // a reset one.
    ASSERT_TRUE(event.Set());
    EXPECT_TRUE(event.IsSet());

    ASSERT_TRUE(event.Reset());
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), EventWait::kTimedOut);
    EXPECT_EQ(event.Wait(kShortWait), EventWait::kTimedOut);
    ASSERT_TRUE(event.Reset());
    EXPECT_FALSE(event.IsSet());
}

TEST_F(NamedEventTest, ObjectIsFourBytesWithMode0600WhateverTheUmask)
{
    const std::wstring name = NewName();
    // This mask would cut 0600 to 0400, taking the owner's write permission, so the mode has to be
    // put right after creation.
    const mode_t previousMask = umask(0277);
    CNamedEvent event(name);
    // The umask belongs to the whole process, so it is put back before an ASSERT can leave the
    // test.
    umask(previousMask);
    ASSERT_TRUE(event.IsValid());

    struct stat info {};
    ASSERT_EQ(stat(DevShmPath(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 4);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(NamedEventTest, TwoEventsOfOneNameShareTheWord)
{
    const std::wstring name = NewName();
    CNamedEvent first(name);
    CNamedEvent second(name);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());

    ASSERT_TRUE(first.Set());
    EXPECT_TRUE(second.IsSet());
    EXPECT_EQ(second.Wait(kShortWait), EventWait::kSignalled);
    ASSERT_TRUE(second.Reset());
    EXPECT_FALSE(first.IsSet());
    EXPECT_EQ(first.Wait(0), EventWait::kTimedOut);
}

TEST_F(NamedEventTest, EventOutlivesItsObjectsAndKeepsItsState)
{
    const std::wstring name = NewName();
    {
        CNamedEvent event(name);
        ASSERT_TRUE(event.Set());
    }
    // The first object is gone by now. Opening an existing name must not reset it.
    CNamedEvent again(name);
    EXPECT_TRUE(again.IsSet());
}

TEST_F(NamedEventTest, EventsOfOneNameInTwoProcessesShareTheWord)
{
    const std::wstring name = NewName();
    // One pipe for each direction fixes the order: the child sets, the parent looks and resets,
    // and the child looks again.
    CPipe childSet;
    CPipe parentReset;
    const pid_t child = RunChild([&] {
        childSet.CloseReadEnd();
        parentReset.CloseWriteEnd();
        // The child creates the event; the parent opens it after.
        CNamedEvent event(name);
        // A freshly created event must start reset, so finding it set is a failure too.
        if (!event.IsValid() || event.IsSet() || !event.Set() || !childSet.Send()) {
            return 10;
        }
        if (!parentReset.Receive()) {
            return 11;
        }
        return !event.IsSet() && event.Wait(0) == EventWait::kTimedOut ? 0 : 12;
    });
    ASSERT_GT(child, 0);
    childSet.CloseWriteEnd();
    parentReset.CloseReadEnd();

    ASSERT_TRUE(childSet.Receive());
    CNamedEvent event(name);
    ASSERT_TRUE(event.IsValid());
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(event.Wait(0), EventWait::kSignalled);
    // The reset comes before the message, or the child could look while the event is still set.
    ASSERT_TRUE(event.Reset());
    ASSERT_TRUE(parentReset.Send());
    EXPECT_EQ(WaitForChild(child), 0);
}

TEST_F(NamedEventTest, WaiterBlockedInAChildProcessIsWokenBySetInTheParent)
{
    const std::wstring name = NewName();
    CNamedEvent event(name);
    ASSERT_TRUE(event.IsValid());
    CPipe waiting;
    const pid_t child = StartChildWaiter(name, waiting);
    ASSERT_GT(child, 0);

    ASSERT_TRUE(waiting.Receive());
    // The message says just that the child is about to wait. On Linux the main thread's id equals
    // the process id, hence the child's id twice.
    EXPECT_TRUE(WaitUntilInSharedFutexWait(child, child));
    ASSERT_TRUE(event.Set());
    EXPECT_EQ(WaitForChild(child), 0);
}

TEST_F(NamedEventTest, WaiterInTheParentIsWokenBySetInAChildProcess)
{
    const std::wstring name = NewName();
    CNamedEvent event(name);
    ASSERT_TRUE(event.IsValid());
    // Both ids are taken before the fork, because the child would get its own from these calls.
    const pid_t parent = getpid();
    const pid_t waiter = CurrentThreadId();
    const pid_t child = RunChild([&] {
        if (!WaitUntilInSharedFutexWait(parent, waiter)) {
            return 10;
        }
        CNamedEvent childEvent(name);
        return childEvent.Set() ? 0 : 11;
    });
    ASSERT_GT(child, 0);
    // The child polls until this wait has blocked and sets the event then. If it gives up instead,
    // the wait runs out and the test fails rather than hangs.
    EXPECT_EQ(event.Wait(kLongWait), EventWait::kSignalled);
    EXPECT_EQ(WaitForChild(child), 0);
    EXPECT_TRUE(event.IsSet());
}

TEST_F(NamedEventTest, SetWakesEveryWaitingThreadAndProcess)
{
    const std::wstring name = NewName();
    CNamedEvent event(name);
    ASSERT_TRUE(event.IsValid());

    // A child process waits on an event object of its own, two threads on the test's, two on
    // objects of their own.
    CPipe waiting;
    const pid_t child = StartChildWaiter(name, waiting);
    ASSERT_GT(child, 0);

    constexpr int kThreads = 4;
    // The elements start at 0, which is no thread's id and so stands for a thread that has not
    // reported yet.
    std::vector<std::atomic<pid_t>> threadIds(kThreads);
    // Starts as a failure, so a result that is not written cannot pass for a signalled wait.
    std::vector<EventWait> results(kThreads, EventWait::kFailed);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            std::unique_ptr<CNamedEvent> own;
            CNamedEvent* waitOn = &event;
            // Threads 1 and 3 open their own object, 0 and 2 share the test's.
            if (i % 2 == 1) {
                own = std::make_unique<CNamedEvent>(name);
                waitOn = own.get();
            }
            // Written before the wait, since the main thread needs the id to see this thread
            // block.
            threadIds[i] = CurrentThreadId();
            results[i] = waitOn->Wait(kLongWait);
        });
    }
    // From here to the joins the checks are EXPECT: an ASSERT would return and destroy running
    // std::thread objects, which terminates the process.
    EXPECT_TRUE(waiting.Receive());
    EXPECT_TRUE(WaitUntilInSharedFutexWait(child, child));
    for (int i = 0; i < kThreads; ++i) {
        while (threadIds[i].load() == 0) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(WaitUntilInSharedFutexWait(getpid(), threadIds[i].load())) << i;
    }

    EXPECT_TRUE(event.Set());
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], EventWait::kSignalled) << i;
    }
    EXPECT_EQ(WaitForChild(child), 0);
    // Manual reset: the wake took nothing away.
    EXPECT_TRUE(event.IsSet());
}

TEST_F(NamedEventTest, ObjectFoundEmptyIsSizedByTheOpenerAndALateCreatorClearsNothing)
{
    // The creator's state between its O_CREAT and its ftruncate: the object exists with no bytes.
    const std::wstring name = NewName();
    const std::string objectName = SharedMemoryObjectName(name);
    // O_EXCL makes sure that the object is new and therefore empty.
    const int creator = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(creator, 0);

    CNamedEvent event(name);
    ASSERT_TRUE(event.IsValid());
    // Bytes added by sizing the object read as zero, which is the reset state.
    EXPECT_FALSE(event.IsSet());
    ASSERT_TRUE(event.Set());

    // The creator now gets to its ftruncate(4).
    ASSERT_EQ(ftruncate(creator, 4), 0);
    close(creator);
    // The object already had four bytes, so the creator's ftruncate to the same size left the set
    // state in place.
    EXPECT_TRUE(event.IsSet());
    CNamedEvent second(name);
    EXPECT_TRUE(second.IsSet());

    struct stat info {};
    ASSERT_EQ(stat(DevShmPath(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 4);
}

TEST_F(NamedEventTest, ProcessesThatOpenAFreshNameAtOnceAllGetOneEvent)
{
    constexpr int kRounds = 10;
    constexpr int kProcesses = 6;
    for (int round = 0; round < kRounds; ++round) {
        const std::wstring name = NewName();
        CPipe start;
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            children.push_back(RunChild([&, i] {
                // Each child inherits a copy of the write end. Were one left open, the end of file
                // that releases the children would not come.
                start.CloseWriteEnd();
                // Every child is released at once, when the parent closes its write end.
                start.Receive();
                CNamedEvent event(name);
                if (!event.IsValid()) {
                    return 10;
                }
                // One child sets and all six wait. A child that ended up with a separate event
                // would time out and exit with 12.
                if (i == 0 && !event.Set()) {
                    return 11;
                }
                return event.Wait(kLongWait) == EventWait::kSignalled ? 0 : 12;
            }));
            ASSERT_GT(children.back(), 0);
        }
        start.CloseWriteEnd();
        for (pid_t child : children) {
            EXPECT_EQ(WaitForChild(child), 0) << "round " << round;
        }
        CNamedEvent event(name);
        EXPECT_TRUE(event.IsSet());
    }
}

} // namespace
