/*
 * Checks the named lock as a Windows mutex: nested levels per thread, timeouts, holders that die
 * or are abandoned, namespaces and the causes of invalid names. A thread that owns a mutex can
 * take it again, so whether the lock is free is asked from a child process in the try-lock role.
 * Other roles hold the lock until told, die with it, or end while an abandoned thread has it.
 * Where the holder's handle goes away, a second lock object of the same name keeps the mutex in
 * existence.
 */
#include "platform/named_lock.h"

#include "platform/named_event.h"
#include "platform/stoppable_thread.h"
#include "platform/text.h"
#include "tests/windows/platform/test_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/win32/windows_api.h"

namespace {

constexpr DWORD kMutexUse = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// Arguments: lock name, ready event, release event. Takes the lock, sets ready, waits for release.
int HoldLockRole(const std::vector<std::wstring>& arguments)
{
    CNamedLock lock(arguments.at(0));
    CNamedEvent ready(arguments.at(1));
    CNamedEvent release(arguments.at(2));
    // Exit code 1 covers a lock not obtained, a ready event not set and a release that did not
    // come in 30 seconds; 2 is kept for a release that fails.
    if (!lock.Wait(0) || !ready.Set() || release.Wait(30000) != EventWait::kSignalled) {
        return 1;
    }
    return lock.Release() ? 0 : 2;
}

// Arguments: lock name. Takes the lock and ends the process holding it.
int DieHoldingLockRole(const std::vector<std::wstring>& arguments)
{
    CNamedLock lock(arguments.at(0));
    if (!lock.Wait(0)) {
        return 1;
    }
    // Ends the process without unwinding the stack, so the destructor of lock does not run and the
    // system marks the mutex abandoned.
    ExitProcess(0);
}

// Arguments: lock name. 0 when the lock could be taken at once, 1 when not.
int TryLockRole(const std::vector<std::wstring>& arguments)
{
    CNamedLock lock(arguments.at(0));
    return lock.Wait(0) ? 0 : 1;
}

// Arguments: lock name. A stoppable thread takes the lock and never ends; it is abandoned, and the
// program ends normally (static destruction included) while the thread still holds the lock.
int EndWithAbandonedHolderRole(const std::vector<std::wstring>& arguments)
{
    // Shared with the thread's closure, because the thread is still running when this function
    // returns and its locals are gone.
    auto lock = std::make_shared<CNamedLock>(arguments.at(0));
    auto taken = std::make_shared<CNamedEvent>(UniqueObjectName(L"", L"abandoned holder took"));
    CStoppableThread thread;
    const bool started = thread.Start([lock, taken] {
        if (lock->Wait(0)) {
            taken->Set();
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
    });
    if (!started || taken->Wait(10000) != EventWait::kSignalled) {
        return 1;
    }
    thread.RequestStop();
    // The loop does not look at the stop request, so the wait is expected to time out, giving 0. A
    // thread that did end gives 2, as then nothing was abandoned.
    return thread.WaitForEnd(10) ? 2 : 0;
}

const bool g_bRolesRegistered = RegisterChildRole(L"hold-lock", &HoldLockRole) &&
                                RegisterChildRole(L"die-holding-lock", &DieHoldingLockRole) &&
                                RegisterChildRole(L"try-lock", &TryLockRole) &&
                                RegisterChildRole(L"end-with-abandoned-holder", &EndWithAbandonedHolderRole);

class NamedLockTest : public testing::Test {
protected:
    const std::wstring m_strName = UniqueObjectName(L"Global\\", L"RemoteController TRV-61KZ");
};

// A child holding the lock until the test lets it go.
class CHoldingChild {
public:
    explicit CHoldingChild(const std::wstring& name)
        : m_ready(UniqueObjectName(L"", L"holder ready"))
        , m_release(UniqueObjectName(L"", L"holder release"))
        , m_child(L"hold-lock", {name, UniqueObjectName(L"", L"holder ready"), UniqueObjectName(L"", L"holder release")})
    {
    }
    // Lets the child go before m_child is destroyed, as that destructor waits for the process to
    // end.
    ~CHoldingChild() { m_release.Set(); }

    bool IsHolding() { return m_child.IsStarted() && m_ready.Wait(30000) == EventWait::kSignalled; }
    // The child's exit code once it has given the lock back.
    int Release()
    {
        m_release.Set();
        return m_child.Wait();
    }

private:
    CNamedEvent m_ready;
    CNamedEvent m_release;
    // Declared after the events, so both exist before the child opens them, and destroyed before
    // them.
    CTestChild m_child;
};

TEST_F(NamedLockTest, IsTheMutexOfExactlyTheName)
{
    CNamedLock lock(m_strName);
    ASSERT_TRUE(lock.IsValid());
    EXPECT_EQ(lock.GetFault().error, LockFileError::kNone);
    HANDLE mutex = OpenMutexW(kMutexUse, FALSE, m_strName.c_str());
    EXPECT_NE(mutex, nullptr) << "the name is used unescaped";
    CloseHandle(mutex);
}

TEST_F(NamedLockTest, LevelsNestForTheHolderAndTheLastReleaseFreesTheLockForOtherProcesses)
{
    CNamedLock lock(m_strName);
    ASSERT_TRUE(lock.Wait(0));
    ASSERT_TRUE(lock.Wait(0));

    ASSERT_TRUE(lock.Release());
    // Two waits made two levels and one release leaves one, so the child still fails; after the
    // second release none is left and the child succeeds.
    EXPECT_EQ(RunChild(L"try-lock", {m_strName}), 1);

    ASSERT_TRUE(lock.Release());
    EXPECT_EQ(RunChild(L"try-lock", {m_strName}), 0);
    EXPECT_FALSE(lock.Release());
}

TEST_F(NamedLockTest, ReleaseOnAThreadHoldingNoLevelFailsAndChangesNothing)
{
    CNamedLock lock(m_strName);
    EXPECT_FALSE(lock.Release());
    ASSERT_TRUE(lock.Wait(0));
    // Starts as true so that the check below passes only if Release really returned false.
    bool released = true;
    // A mutex belongs to the thread that took it, so the same lock object on another thread has no
    // level to give back.
    std::thread([&] { released = lock.Release(); }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(RunChild(L"try-lock", {m_strName}), 1);
    EXPECT_TRUE(lock.Release());
}

TEST_F(NamedLockTest, ALockHeldByAnotherProcessIsObtainedOnceItIsGivenBack)
{
    CHoldingChild holder(m_strName);
    ASSERT_TRUE(holder.IsHolding());
    CNamedLock lock(m_strName);
    EXPECT_FALSE(lock.Wait(0));
    EXPECT_FALSE(lock.Wait(50));
    EXPECT_FALSE(lock.Release()) << "a timed-out wait adds no level";

    bool taken = false;
    std::thread waiter([&] {
        taken = lock.Wait(20000);
        if (taken) {
            // Has to happen on this thread, which is the owner; the test's main thread could not
            // release it.
            lock.Release();
        }
    });
    EXPECT_EQ(holder.Release(), 0);
    waiter.join();
    EXPECT_TRUE(taken);
}

TEST_F(NamedLockTest, ALockWhoseHolderDiedIsObtained)
{
    // Open before the holder dies, or the mutex would go with the holder's last handle.
    CNamedLock lock(m_strName);
    ASSERT_EQ(RunChild(L"die-holding-lock", {m_strName}), 0);
    EXPECT_TRUE(lock.Wait(0)) << "an abandoned mutex counts as obtained";
    EXPECT_TRUE(lock.Release());
    EXPECT_EQ(RunChild(L"try-lock", {m_strName}), 0) << "and is given back like any other";
}

TEST_F(NamedLockTest, DestroyingTheHolderGivesItsLevelsBack)
{
    // Keeps the mutex in existence once the holder's handle is closed.
    const CNamedLock keeper(m_strName);
    {
        CNamedLock lock(m_strName);
        ASSERT_TRUE(lock.Wait(0));
        ASSERT_TRUE(lock.Wait(0));
    }
    // Without keeper the child would create a new mutex and succeed even if the two levels had not
    // been given back.
    EXPECT_EQ(RunChild(L"try-lock", {m_strName}), 0);
}

TEST_F(NamedLockTest, AStoppableThreadAskedToStopGivesUpItsWait)
{
    CHoldingChild holder(m_strName);
    ASSERT_TRUE(holder.IsHolding());
    CNamedLock lock(m_strName);
    CStoppableThread thread;
    bool taken = true;
    // The stop request may come before or during the wait, and either must end it. The thread has
    // to end within 5 seconds, well short of the 20 the wait was given, so a plain timeout cannot
    // pass for a stop.
    ASSERT_TRUE(thread.Start([&] { taken = lock.Wait(20000); }));
    thread.RequestStop();
    EXPECT_TRUE(thread.WaitForEnd(5000));
    EXPECT_FALSE(taken);
}

// The monitor thread that does not end in time is abandoned, never terminated: a lock it holds
// is given back once it ends by itself.
TEST_F(NamedLockTest, AnAbandonedThreadHoldingTheLockFreesItWhenItEnds)
{
    CNamedEvent finish(UniqueObjectName(L"", L"abandoned thread finish"));
    auto lock = std::make_shared<CNamedLock>(m_strName);
    {
        CStoppableThread thread;
        CNamedEvent taken(UniqueObjectName(L"", L"abandoned thread took"));
        // The lock is captured as a shared pointer because the thread outlives its
        // CStoppableThread; finish is declared outside the block for the same reason.
        ASSERT_TRUE(thread.Start([lock, &finish, &taken] {
            if (lock->Wait(0)) {
                taken.Set();
                finish.Wait(30000);
                lock->Release();
            }
        }));
        ASSERT_EQ(taken.Wait(10000), EventWait::kSignalled);
        EXPECT_FALSE(thread.WaitForEnd(10));
    }
    EXPECT_EQ(RunChild(L"try-lock", {m_strName}), 1);
    finish.Set();
    bool freed = false;
    // The thread frees the lock some time after finish is set, so the child is run until it
    // succeeds, 100 times at most, each start serving as the pause. The test still owns lock, so
    // it is the thread's own release that frees it, not the destructor.
    for (int attempt = 0; attempt < 100 && !freed; ++attempt) {
        freed = RunChild(L"try-lock", {m_strName}) == 0;
    }
    EXPECT_TRUE(freed);
}

TEST_F(NamedLockTest, AProgramEndsCleanlyWhileItsAbandonedThreadHoldsTheLockAndTheLockIsFreed)
{
    const CNamedLock keeper(m_strName);
    CTestChild child(L"end-with-abandoned-holder", {m_strName});
    EXPECT_EQ(child.Wait(20000), 0);
    CNamedLock lock(m_strName);
    // Meets the mutex that keeper kept alive and the ended child left abandoned.
    EXPECT_TRUE(lock.Wait(0));
    EXPECT_TRUE(lock.Release());
}

TEST_F(NamedLockTest, ANamespaceKeepsTheLockApartFromTheOneOfTheBareName)
{
    const std::wstring nameSpace = UniqueObjectName(L"", L"space");
    CNamedLock bare(m_strName);
    CNamedLock spaced(m_strName, WideToUtf8(nameSpace));
    ASSERT_TRUE(spaced.IsValid());
    // The namespace goes between the prefix and the rest: substr(7) drops "Global\", so with
    // process id 12 the path is "Global\trv-test-12 space/trv-test-12 RemoteController TRV-61KZ".
    EXPECT_EQ(Utf8ToWide(spaced.GetPath()), L"Global\\" + nameSpace + L"/" + m_strName.substr(7));
    ASSERT_TRUE(bare.Wait(0));
    // The child is given the full path as a bare name and so opens the same mutex as spaced, which
    // is free although bare is held.
    EXPECT_EQ(RunChild(L"try-lock", {Utf8ToWide(spaced.GetPath())}), 0);
    EXPECT_TRUE(bare.Release());
}

TEST_F(NamedLockTest, ANameThatCannotBeAMutexGivesAnInvalidLockWithItsCause)
{
    const std::wstring eventName = UniqueObjectName(L"Global\\", L"an event");
    // Has to stay open through the loop, or the name would be free for a mutex again.
    CNamedEvent event(eventName);
    ASSERT_TRUE(event.IsValid());
    const struct {
        std::wstring name;
        LockFileError error;
    } cases[] = {
        {UniqueObjectName(L"Global\\", L"no such directory\\lock"), LockFileError::kNoDirectory},
        {eventName, LockFileError::kNotRegularFile},
    };
    for (const auto& c : cases) {
        CNamedLock lock(c.name);
        EXPECT_FALSE(lock.IsValid());
        EXPECT_FALSE(lock.Wait(0));
        const SLockFileFault fault = lock.GetFault();
        EXPECT_EQ(fault.error, c.error) << WideToUtf8(c.name);
        EXPECT_EQ(Utf8ToWide(fault.path), c.name);
        EXPECT_NE(fault.systemError, 0);
    }
}

TEST_F(NamedLockTest, NoDescriptorIsHandedOnAndNoneIsAdopted)
{
    CNamedLock lock(m_strName);
    ASSERT_TRUE(lock.Wait(0));
    // No descriptor stands for a lock here: the number is -1 even while it is held, and adopting
    // gives null for a name that is in use.
    EXPECT_EQ(lock.GetDescriptor(), -1);
    EXPECT_EQ(CNamedLock::Adopt(m_strName, DefaultLockDirectory(), 3), nullptr);
    EXPECT_TRUE(DefaultLockDirectory().empty());
    EXPECT_TRUE(lock.Release());
}

} // namespace
