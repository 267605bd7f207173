#include "platform/named_lock.h"

#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::wstring kName = L"Global\\RemoteController TRV-61KZ";

class NamedLockTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "trv_named_lock_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_strDirectory = pattern;
    }

    void TearDown() override
    {
        if (!m_strDirectory.empty()) {
            std::filesystem::remove_all(m_strDirectory);
        }
    }

    std::string m_strDirectory;
};

// Wait(0) on the same lock object from another thread; a level taken there is given back.
bool OtherThreadTakes(CNamedLock& lock)
{
    bool taken = false;
    std::thread([&] {
        taken = lock.Wait(0);
        if (taken) {
            lock.Release();
        }
    }).join();
    return taken;
}

// Wait(0) on a lock of the same name opened in a child process.
bool OtherProcessTakes(const std::wstring& name, const std::string& directory)
{
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (child == 0) {
        CNamedLock lock(name, directory);
        _exit(lock.Wait(0) ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(NamedLockTest, LevelsNestForTheHolderAndTheLastReleaseFreesTheLock)
{
    CNamedLock lock(kName, m_strDirectory);
    ASSERT_TRUE(lock.IsValid());
    ASSERT_TRUE(lock.Wait(0));
    ASSERT_TRUE(lock.Wait(0));

    ASSERT_TRUE(lock.Release());
    EXPECT_FALSE(OtherThreadTakes(lock));
    EXPECT_FALSE(OtherProcessTakes(kName, m_strDirectory));

    ASSERT_TRUE(lock.Release());
    EXPECT_TRUE(OtherThreadTakes(lock));
    EXPECT_TRUE(OtherProcessTakes(kName, m_strDirectory));
    EXPECT_FALSE(lock.Release());
}

TEST_F(NamedLockTest, ReleaseOnAThreadHoldingNoLevelFailsAndChangesNothing)
{
    CNamedLock lock(kName, m_strDirectory);
    EXPECT_FALSE(lock.Release());

    ASSERT_TRUE(lock.Wait(0));
    bool released = true;
    std::thread([&] { released = lock.Release(); }).join();
    EXPECT_FALSE(released);
    EXPECT_FALSE(OtherProcessTakes(kName, m_strDirectory));
    EXPECT_TRUE(lock.Release());
}

TEST_F(NamedLockTest, TwoLocksOfOneNameExcludeEachOtherAndTimedOutWaitsAddNoLevel)
{
    CNamedLock holder(kName, m_strDirectory);
    CNamedLock waiter(kName, m_strDirectory);
    ASSERT_TRUE(holder.Wait(0));

    EXPECT_FALSE(waiter.Wait(0));
    EXPECT_FALSE(waiter.Wait(20));
    EXPECT_FALSE(waiter.Release());

    ASSERT_TRUE(holder.Release());
    EXPECT_TRUE(waiter.Wait(0));
    EXPECT_TRUE(waiter.Release());
}

TEST_F(NamedLockTest, WaitingThreadGetsTheLockWhenTheHolderGivesItBack)
{
    CNamedLock lock(kName, m_strDirectory);
    ASSERT_TRUE(lock.Wait(0));
    bool taken = false;
    std::thread waiter([&] {
        taken = lock.Wait(10000);
        if (taken) {
            lock.Release();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock.Release();
    waiter.join();
    EXPECT_TRUE(taken);
}

TEST_F(NamedLockTest, TimedWaitCountsOnTheProcessClockAcrossTheWrapOfTheTickCount)
{
    CNamedLock holder(kName, m_strDirectory);
    CNamedLock waiter(kName, m_strDirectory);
    ASSERT_TRUE(holder.Wait(0));

    const CFakeClock clock(0xFFFFFFFFu - 500);
    EXPECT_FALSE(waiter.Wait(2000));
    EXPECT_GE(clock.Slept(), 2000u);
    EXPECT_LT(clock.Slept(), 2050u);
}

TEST_F(NamedLockTest, LockHeldByAProcessThatIsKilledIsFreeAtOnce)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CNamedLock lock(kName, m_strDirectory);
        const char taken = lock.Wait(0) ? '1' : '0';
        if (write(ready[1], &taken, 1) != 1) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char taken = '0';
    const bool reported = read(ready[0], &taken, 1) == 1;
    close(ready[0]);

    CNamedLock lock(kName, m_strDirectory);
    const bool takenWhileChildLives = lock.Wait(50);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    ASSERT_TRUE(reported);
    ASSERT_EQ(taken, '1');
    EXPECT_FALSE(takenWhileChildLives);
    EXPECT_TRUE(lock.Wait(0));
}

TEST_F(NamedLockTest, LockFileStaysInTheDirectoryAndIsOpenToEveryUser)
{
    const mode_t previousMask = umask(077);
    CNamedLock lock(L"../outside/x", m_strDirectory);
    umask(previousMask);

    EXPECT_EQ(lock.GetPath(), m_strDirectory + "/%2E.%2Foutside%2Fx.lock");
    struct stat info {};
    ASSERT_EQ(stat(lock.GetPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

TEST_F(NamedLockTest, LockWhoseFileCannotBeOpenedIsNeverObtained)
{
    const std::string plainFile = m_strDirectory + "/file";
    std::ofstream(plainFile) << "x";
    ASSERT_EQ(symlink(plainFile.c_str(), (m_strDirectory + "/link.lock").c_str()), 0);

    struct SCase {
        std::wstring name;
        std::string directory;
    };
    const std::vector<SCase> cases = {
        {L"x", m_strDirectory + "/missing"},
        {L"x", plainFile},
        {L"link", m_strDirectory},
    };
    for (const SCase& c : cases) {
        CNamedLock lock(c.name, c.directory);
        EXPECT_FALSE(lock.IsValid()) << lock.GetPath();
        EXPECT_FALSE(lock.Wait(0)) << lock.GetPath();
        EXPECT_FALSE(lock.Release()) << lock.GetPath();
    }
}

} // namespace
