/*
 * Exercises the counted access lock a USB port holds on its device, using fake ports and unique
 * device names. LockLevel tells what the port counts, and a probe from another thread tells
 * whether the named lock is really free; the tests set the two against each other. The levels
 * belong to the port, not to the open device: they outlast Close, follow the port to a new name,
 * and drop to 0 when the new lock cannot be taken.
 */
#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "tests/support/fake_clock.h"
#include "tests/transport/fake_usb_port.h"

namespace {

// Wait(0) on the device's access lock from another thread, through a lock object of its own; a
// level taken there is given back.
bool OtherThreadTakes(const std::wstring& deviceName)
{
    bool taken = false;
    // Joined in the same statement, so the captured references stay valid and taken is read only
    // after the thread has written it.
    std::thread([&] {
        CNamedLock probe(AccessLockName(deviceName));
        taken = probe.Wait(0);
        if (taken) {
            probe.Release();
        }
    }).join();
    return taken;
}

class UsbPortLockTest : public UsbPortTest {
protected:
    void SetUp() override { m_strName = UniqueName(L"lock"); }

    std::wstring m_strName;
};

TEST_F(UsbPortLockTest, LevelsNestAndTheLastUnlockFreesTheDevicesLock)
{
    ASSERT_TRUE(port.OpenAs(m_strName));
    ASSERT_TRUE(port.Lock(0));
    ASSERT_TRUE(port.Lock(0));
    EXPECT_EQ(port.LockLevel(), 2u);

    port.Unlock();
    EXPECT_FALSE(OtherThreadTakes(m_strName));
    port.Unlock();
    EXPECT_TRUE(OtherThreadTakes(m_strName));
    EXPECT_EQ(port.LockLevel(), 0u);
}

TEST_F(UsbPortLockTest, PortsOfOneDeviceExcludeEachOtherAndATimedOutLockAddsNoLevel)
{
    // In place before the wait, so the 10000 pass on the fake clock; Slept tells that the lock
    // waited them out instead of failing at once.
    const CFakeClock clock;
    CFakeUSBPort other;
    ASSERT_TRUE(other.OpenAs(m_strName));
    ASSERT_TRUE(port.OpenAs(m_strName));
    ASSERT_TRUE(other.Lock(0));

    EXPECT_FALSE(port.Lock(10000));
    EXPECT_GE(clock.Slept(), 10000u);
    EXPECT_EQ(port.LockLevel(), 0u);

    other.Unlock();
    EXPECT_TRUE(port.Lock(0));
    EXPECT_FALSE(other.Lock(0));
    port.Unlock();
}

TEST_F(UsbPortLockTest, UnlockWithoutALevelChangesNothing)
{
    ASSERT_TRUE(port.OpenAs(m_strName));
    // The count is unsigned: a decrement at 0 would wrap to its largest value, and the next Lock
    // would bring it to 0 instead of 1.
    port.Unlock();
    EXPECT_EQ(port.LockLevel(), 0u);

    ASSERT_TRUE(port.Lock(0));
    EXPECT_EQ(port.LockLevel(), 1u);
    EXPECT_FALSE(OtherThreadTakes(m_strName));
    port.Unlock();
    EXPECT_TRUE(OtherThreadTakes(m_strName));
}

TEST_F(UsbPortLockTest, CloseKeepsTheLockWithItsLevelsAndLockStillWorks)
{
    ASSERT_TRUE(port.OpenAs(m_strName));
    ASSERT_TRUE(port.Lock(0));

    ASSERT_TRUE(port.Close());
    EXPECT_EQ(port.LockLevel(), 1u);
    EXPECT_FALSE(OtherThreadTakes(m_strName));

    ASSERT_TRUE(port.Lock(0));
    EXPECT_EQ(port.LockLevel(), 2u);
    port.Unlock();
    port.Unlock();
    EXPECT_TRUE(OtherThreadTakes(m_strName));
}

TEST_F(UsbPortLockTest, ReopenUnderANewNameMovesTheHeldLevelsToTheNewNamesLock)
{
    const std::wstring second = UniqueName(L"moved");
    ASSERT_TRUE(port.OpenAs(m_strName));
    ASSERT_TRUE(port.Lock(0));
    ASSERT_TRUE(port.Lock(0));

    // Both levels go over with the open: the old name is free right after it, and the new one only
    // after two unlocks.
    ASSERT_TRUE(port.OpenAs(second));
    EXPECT_EQ(port.LockLevel(), 2u);
    EXPECT_TRUE(OtherThreadTakes(m_strName));
    EXPECT_FALSE(OtherThreadTakes(second));

    port.Unlock();
    EXPECT_FALSE(OtherThreadTakes(second));
    port.Unlock();
    EXPECT_TRUE(OtherThreadTakes(second));
}

TEST_F(UsbPortLockTest, ReopenAfterAnUnplugKeepsTheLevelsOnTheSameLock)
{
    ASSERT_TRUE(port.OpenAs(m_strName));
    ASSERT_TRUE(port.Lock(0));
    ASSERT_FALSE(port.IsConnected());

    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.LockLevel(), 1u);
    EXPECT_FALSE(OtherThreadTakes(m_strName));
    port.Unlock();
    EXPECT_TRUE(OtherThreadTakes(m_strName));
}

TEST_F(UsbPortLockTest, ReopenThatCannotTakeTheLevelsAgainFailsAndKeepsTheDeviceOpen)
{
    const CFakeClock clock;
    const std::wstring second = UniqueName(L"taken");
    CNamedLock holder(AccessLockName(second));
    ASSERT_TRUE(holder.Wait(0));
    ASSERT_TRUE(port.OpenAs(m_strName));
    ASSERT_TRUE(port.Lock(0));

    // The level could not be taken on the new name and is no longer held on the old one, so the
    // port holds no lock although its device is open.
    EXPECT_FALSE(port.OpenAs(second));
    EXPECT_GE(clock.Slept(), 10000u);
    EXPECT_TRUE(port.IsDeviceOpen());
    EXPECT_EQ(port.LockLevel(), 0u);
    EXPECT_TRUE(OtherThreadTakes(m_strName));

    // The caller still gives back the level it took; the lost level must not wrap the count.
    port.Unlock();
    EXPECT_EQ(port.LockLevel(), 0u);

    ASSERT_TRUE(holder.Release());
    ASSERT_TRUE(port.Lock(0));
    EXPECT_FALSE(OtherThreadTakes(second));
    port.Unlock();
    EXPECT_TRUE(OtherThreadTakes(second));
}

TEST_F(UsbPortLockTest, LockFileThatCannotBeOpenedLeavesThePortWithoutALock)
{
    const std::wstring broken = UniqueName(L"broken");
    const std::string lockFile = DefaultLockDirectory() + "/" + EscapeObjectName(AccessLockName(broken)) + ".lock";
    // The link at the lock file's path is what makes opening that file fail, with kSymbolicLink as
    // the cause.
    ASSERT_EQ(symlink("/nonexistent/trv-61kz", lockFile.c_str()), 0);

    CFakeUSBPort fresh;
    EXPECT_EQ(fresh.GetAccessLockFault().error, LockFileError::kNone);
    EXPECT_TRUE(fresh.OpenAs(broken));
    EXPECT_FALSE(fresh.HasAccessLock());
    EXPECT_FALSE(fresh.Lock(0));
    // Told with the file and the cause, so that the user hears why the machine does not answer.
    EXPECT_EQ(fresh.GetAccessLockFault().path, lockFile);
    EXPECT_EQ(fresh.GetAccessLockFault().error, LockFileError::kSymbolicLink);
    // Kept after the close that follows the failed lock, until the next open.
    EXPECT_TRUE(fresh.Close());
    EXPECT_EQ(fresh.GetAccessLockFault().error, LockFileError::kSymbolicLink);
    EXPECT_TRUE(fresh.OpenAs(m_strName));
    EXPECT_EQ(fresh.GetAccessLockFault().error, LockFileError::kNone);
    EXPECT_TRUE(fresh.Close());

    ASSERT_TRUE(port.OpenAs(m_strName));
    ASSERT_TRUE(port.Lock(0));
    // Unlike the fresh port above, this one holds a level. It cannot be carried over to a lock
    // that could not be made, so the open fails here where it succeeded without levels.
    EXPECT_FALSE(port.OpenAs(broken));
    EXPECT_FALSE(port.HasAccessLock());
    EXPECT_EQ(port.GetAccessLockFault().error, LockFileError::kSymbolicLink);
    EXPECT_TRUE(OtherThreadTakes(m_strName));
    port.Unlock();
    EXPECT_EQ(port.LockLevel(), 0u);
    EXPECT_FALSE(port.Lock(0));
}

TEST_F(UsbPortLockTest, DestroyingAPortGivesBackTheLevelsItHolds)
{
    {
        // The inner scope ends the port's life with two levels held; its destructor has to give
        // back both, or the probe after the scope would fail.
        CFakeUSBPort holder;
        ASSERT_TRUE(holder.OpenAs(m_strName));
        ASSERT_TRUE(holder.Lock(0));
        ASSERT_TRUE(holder.Lock(0));
        ASSERT_FALSE(OtherThreadTakes(m_strName));
    }
    EXPECT_TRUE(OtherThreadTakes(m_strName));
}

} // namespace
