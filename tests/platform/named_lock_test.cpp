/*
 * Tests CNamedLock, a lock between threads and processes that rests on a file named after the lock
 * in a given directory. The first tests cover nesting, time-outs and release, also when the holder
 * is killed. The next ones plant obstacles at the lock path and expect a refusal with its cause,
 * and others take the lock as another user or adopt it through an inherited descriptor. Whether a
 * lock is really held is asked from outside, by a second thread, process or lock object, because
 * the holding thread would merely nest one level deeper.
 */
#include "platform/named_lock.h"

#include "platform/object_name.h"
#include "tests/support/fake_clock.h"
#include "tests/support/other_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Tests can share one name because each has a directory of its own.
const std::wstring kName = L"Global\\RemoteController TRV-61KZ";

class NamedLockTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "trv_named_lock_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Kept only once mkdtemp has succeeded; TearDown takes an empty string to mean that there
        // is nothing to remove.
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
    // The thread is joined at once, so the result can be read without further synchronisation.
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
        // _exit skips destructors and exit handlers, which belong to the test process the child
        // was copied from. A lock taken here goes when the process ends.
        _exit(lock.Wait(0) ? 0 : 1);
    }
    int status = 0;
    // A child that was killed or crashed counts as not having taken the lock.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(NamedLockTest, LevelsNestForTheHolderAndTheLastReleaseFreesTheLock)
{
    CNamedLock lock(kName, m_strDirectory);
    ASSERT_TRUE(lock.IsValid());
    ASSERT_TRUE(lock.Wait(0));
    ASSERT_TRUE(lock.Wait(0));

    // Two waits made two levels, so one is left after this release and the lock must still be
    // closed to others.
    ASSERT_TRUE(lock.Release());
    EXPECT_FALSE(OtherThreadTakes(lock));
    EXPECT_FALSE(OtherProcessTakes(kName, m_strDirectory));

    ASSERT_TRUE(lock.Release());
    EXPECT_TRUE(OtherThreadTakes(lock));
    EXPECT_TRUE(OtherProcessTakes(kName, m_strDirectory));
    // Both levels are gone; a third release has nothing to give back and must say so.
    EXPECT_FALSE(lock.Release());
}

TEST_F(NamedLockTest, ReleaseOnAThreadHoldingNoLevelFailsAndChangesNothing)
{
    CNamedLock lock(kName, m_strDirectory);
    EXPECT_FALSE(lock.Release());

    ASSERT_TRUE(lock.Wait(0));
    // Starts as true, so the check below passes only if Release really returned false.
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

    // Levels belong to a lock object, not to the name: the same thread is refused when it comes
    // through a second object.
    EXPECT_FALSE(waiter.Wait(0));
    EXPECT_FALSE(waiter.Wait(20));
    // Fails because neither timed-out wait left a level behind.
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
    // Gives the other thread time to block first. If it is slower than that, it finds the lock
    // free and the test passes all the same.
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

    // Starts 500 ticks before the largest 32-bit value, so a wait of 2000 ends after the wrap, at
    // tick 1499. A plain comparison with that end would take the time for over at once.
    const CFakeClock clock(0xFFFFFFFFu - 500);
    EXPECT_FALSE(waiter.Wait(2000));
    // The wait must last its full time by the fake clock, with less than 50 ticks of overshoot.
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
        // Reports whether the lock was taken and then stays alive holding it, so that the kill is
        // what ends the hold.
        if (write(ready[1], &taken, 1) != 1) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    // With this copy closed, the read below returns at once with no data if the child dies without
    // reporting.
    close(ready[1]);
    char taken = '0';
    const bool reported = read(ready[0], &taken, 1) == 1;
    close(ready[0]);

    CNamedLock lock(kName, m_strDirectory);
    const bool takenWhileChildLives = lock.Wait(50);
    // The child is killed and reaped before any ASSERT, since a test that returned earlier would
    // leave it paused forever.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    ASSERT_TRUE(reported);
    ASSERT_EQ(taken, '1');
    EXPECT_FALSE(takenWhileChildLives);
    // Once waitpid has returned, the child's descriptors are closed, so a wait of 0 has to be
    // enough.
    EXPECT_TRUE(lock.Wait(0));
}

TEST_F(NamedLockTest, LockFileStaysInTheDirectoryAndIsOpenToEveryUser)
{
    // This mask would cut the file's mode from 0666 to 0600 and shut other users out.
    const mode_t previousMask = umask(077);
    CNamedLock lock(L"../outside/x", m_strDirectory);
    umask(previousMask);

    // The slashes and the leading dot are escaped, which makes the name a single path component,
    // so it cannot lead out of the directory.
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
    // The link points to an existing regular file, so a lock that followed it would open without
    // trouble.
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
    // The cases are a directory that does not exist, a file in place of the directory and a
    // symbolic link at the lock path. Each must fail on every call, not just on opening.
    for (const SCase& c : cases) {
        CNamedLock lock(c.name, c.directory);
        EXPECT_FALSE(lock.IsValid()) << lock.GetPath();
        EXPECT_FALSE(lock.Wait(0)) << lock.GetPath();
        EXPECT_FALSE(lock.Release()) << lock.GetPath();
    }
}

std::string LockFileIn(const std::string& directory)
{
    // Puts the path together without CNamedLock, so that the path a lock reports can be checked
    // against it.
    return directory + "/" + EscapeObjectName(kName) + ".lock";
}

// A regular file of root's that only root may read, as a program run with umask 077 leaves it.
void PlantPrivateFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path;
    // Sets the exact mode, since the umask may have taken bits from the one given to open.
    ASSERT_EQ(fchmod(fd, 0600), 0);
    close(fd);
}

void PlantSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly shorter, because copy adds no terminating null; the one needed comes from the
    // zeroed structure.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding creates the socket file, and it stays at the path after the descriptor is closed.
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

// What is planted at the lock path, or instead of its directory, before the lock is opened. A FIFO
// that blocked the open would hang the test until its time-out.
struct SPlantedCase {
    const char* what;
    std::function<std::string(const std::string& directory)> plant;  // the directory to open the lock in
    LockFileError error;
    // The errno value that must come with the cause, or 0 where the file is refused without a
    // failed system call to report.
    int systemError;
    bool openedByAnotherUser;  // the test process, as root, would open what another user cannot
};

void PrintTo(const SPlantedCase& planted, std::ostream* out)
{
    *out << planted.what;
}

std::vector<SPlantedCase> PlantedCases()
{
    const auto at = [](const std::function<void(const std::string&)>& plant) {
        // Turns a function that plants something at the lock path into one that takes and returns
        // the directory. The function is captured by value, as the reference would dangle once
        // this call has returned.
        return [plant](const std::string& directory) {
            plant(LockFileIn(directory));
            return directory;
        };
    };
    return {
        {"FIFO", at([](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }),
         LockFileError::kNotRegularFile, 0, false},
        {"character device",
         at([](const std::string& path) { ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }),
         LockFileError::kNotRegularFile, 0, false},
        {"socket", at(PlantSocket), LockFileError::kNotRegularFile, ENXIO, false},
        {"directory", at([](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0); }),
         LockFileError::kNotRegularFile, 0, false},
        {"symbolic link to a lock file",
         at([](const std::string& path) {
             // The target is an ordinary file, so the link itself has to be the reason for the
             // refusal.
             std::ofstream(path + ".target") << "";
             ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
         }),
         LockFileError::kSymbolicLink, ELOOP, false},
        {"dangling symbolic link",
         at([](const std::string& path) { ASSERT_EQ(symlink("/nonexistent/trv-61kz", path.c_str()), 0); }),
         LockFileError::kSymbolicLink, ELOOP, false},
        {"another user's private file", at(PlantPrivateFile), LockFileError::kAccessDenied, EACCES, true},
        {"missing directory", [](const std::string& directory) { return directory + "/missing"; },
         LockFileError::kNoDirectory, ENOENT, false},
        {"file instead of the directory",
         [](const std::string& directory) {
             std::ofstream(directory + "/file") << "x";
             // The lock path then runs through a regular file, for which the system reports
             // ENOTDIR rather than ENOENT.
             return directory + "/file";
         },
         LockFileError::kNoDirectory, ENOTDIR, false},
    };
}

// Adds the parameter to the fixture in a class of its own, so the plain NamedLockTest tests stay
// without one.
class NamedLockPlantedPathTest : public NamedLockTest, public testing::WithParamInterface<SPlantedCase> {};

// The open is refused at once with its cause, the path is told, and such a lock is never obtained.
TEST_P(NamedLockPlantedPathTest, IsRefusedWithItsCause)
{
    const SPlantedCase& planted = GetParam();
    // A directory like /run/lock, open to every user.
    ASSERT_EQ(chmod(m_strDirectory.c_str(), 01777), 0);
    const std::string directory = planted.plant(m_strDirectory);
    // A failed ASSERT while planting ends just the planting function, so the test has to stop here
    // itself.
    if (HasFatalFailure()) {
        return;
    }
    if (planted.openedByAnotherUser) {
        SOtherUser user{};
        if (!FindOtherUser(user)) {
            GTEST_SKIP() << "only a test run as root can open the lock file as another user (nobody)";
        }
        // One number has to carry the whole result: 200 for a usable lock or a wrong path, 201 for
        // a wrong errno, otherwise the cause itself.
        const int opened = RunAsUser(user, [&] {
            CNamedLock lock(kName, directory);
            const SLockFileFault fault = lock.GetFault();
            if (lock.IsValid() || lock.Wait(0) || fault.path != LockFileIn(directory)) {
                return 200;
            }
            return fault.systemError == planted.systemError ? static_cast<int>(fault.error) : 201;
        });
        EXPECT_EQ(opened, static_cast<int>(planted.error));
        return;
    }
    CNamedLock lock(kName, directory);
    const SLockFileFault fault = lock.GetFault();
    EXPECT_FALSE(lock.IsValid());
    EXPECT_EQ(fault.error, planted.error);
    EXPECT_EQ(fault.systemError, planted.systemError);
    EXPECT_EQ(fault.path, LockFileIn(directory));
    EXPECT_EQ(lock.GetPath(), fault.path);
    EXPECT_FALSE(lock.Wait(0));
    EXPECT_FALSE(lock.Release());
}

INSTANTIATE_TEST_SUITE_P(Planted, NamedLockPlantedPathTest, testing::ValuesIn(PlantedCases()),
                         [](const testing::TestParamInfo<SPlantedCase>& info) {
                             std::string name = info.param.what;
                             // Test names may hold letters, digits and underscores, so "another
                             // user's private file" becomes another_user_s_private_file.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// A lock held by one user is no fault for another, only held; once let go, the other user takes the
// file the first one made, whatever the first one's umask.
TEST_F(NamedLockTest, AnotherUserMeetsTheLockHeldAndThenTakesIt)
{
    SOtherUser user{};
    if (!FindOtherUser(user)) {
        GTEST_SKIP() << "only a test run as root can take the lock as another user (nobody)";
    }
    // mkdtemp makes the directory with mode 0700, in which the other user could not reach the file
    // at all.
    ASSERT_EQ(chmod(m_strDirectory.c_str(), 01777), 0);
    // Gives 2 if the file could not be opened, 1 if the lock was taken and 0 if it is held. This
    // keeps a refusal apart from a lock that is merely busy.
    const auto otherUserTakes = [&] {
        return RunAsUser(user, [&] {
            CNamedLock lock(kName, m_strDirectory);
            if (lock.GetFault().error != LockFileError::kNone) {
                return 2;
            }
            return lock.Wait(0) ? 1 : 0;
        });
    };

    const mode_t previousMask = umask(077);
    auto first = std::make_unique<CNamedLock>(kName, m_strDirectory);
    umask(previousMask);
    ASSERT_TRUE(first->Wait(0));
    EXPECT_EQ(otherUserTakes(), 0);
    // Destroying the lock with its level still taken must free it, without a call to Release.
    first.reset();
    EXPECT_EQ(otherUserTakes(), 1);
}

} // namespace

namespace {

// What a child process started with the holder's descriptor gets: the holder's open file
// description (dup shares it as inheriting does).
TEST_F(NamedLockTest, LockIsAdoptedOnlyThroughTheHoldersOwnDescriptor)
{
    CNamedLock holder(kName, m_strDirectory);
    ASSERT_TRUE(holder.Wait(0));
    // The same file, but opened anew: this descriptor has an open file description of its own and
    // so no share in the holder's lock.
    const int own = open(holder.GetPath().c_str(), O_RDONLY | O_CLOEXEC);
    const std::string otherPath = m_strDirectory + "/other.lock";
    std::ofstream(otherPath).put('\n');
    const int other = open(otherPath.c_str(), O_RDONLY | O_CLOEXEC);
    // dup leaves close-on-exec off on the new descriptor, so the flag checked further down can
    // only have been set by Adopt.
    const int inherited = dup(holder.GetDescriptor());
    ASSERT_GE(own, 0);
    ASSERT_GE(other, 0);

    // A descriptor of its own on the lock file, one of another file, the holder's under another
    // name or another directory, and none at all are no way round the lock.
    EXPECT_EQ(CNamedLock::Adopt(kName, m_strDirectory, own), nullptr);
    EXPECT_EQ(CNamedLock::Adopt(kName, m_strDirectory, other), nullptr);
    EXPECT_EQ(CNamedLock::Adopt(L"another name", m_strDirectory, inherited), nullptr);
    EXPECT_EQ(CNamedLock::Adopt(kName, std::filesystem::temp_directory_path().string(), inherited), nullptr);
    EXPECT_EQ(CNamedLock::Adopt(kName, m_strDirectory, -1), nullptr);

    // The refused attempts above used this same descriptor, so a refusal must leave it open.
    std::unique_ptr<CNamedLock> adopted = CNamedLock::Adopt(kName, m_strDirectory, inherited);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->GetPath(), holder.GetPath());
    EXPECT_EQ(fcntl(inherited, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Done with, the adopted lock leaves the holder holding it.
    adopted.reset();
    // The adopted lock owned the descriptor and closed it, so fcntl fails on it now.
    EXPECT_EQ(fcntl(inherited, F_GETFD), -1);
    CNamedLock third(kName, m_strDirectory);
    // The holder shares the open file description, so an explicit unlock through the adopted lock
    // would have freed the holder's too. Closing the duplicate does not.
    EXPECT_FALSE(third.Wait(0));
    close(own);
    close(other);
}

} // namespace
