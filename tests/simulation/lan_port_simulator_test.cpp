// The simulated LAN port: the device-change notice that follows every successful Open, against
// a scripted peer on the machine's control port.

#include <gmock/gmock.h>

#include "simulation/lan_one_shot_remote_port_simulator.h"
#include "tests/simulation/notice_recorder.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/scripted_lan_peer.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::uint32_t kTimeoutMilliseconds = 2000;

TEST(LanPortSimulatorTest, EverySuccessfulOpenPostsOneNotice)
{
    CScriptedLanPeer peer("127.0.31.1");
    ASSERT_TRUE(peer.IsListening());
    CNoticeRecorder recorder;
    {
        CLANOneShotRemotePortSimulator port(kTimeoutMilliseconds, peer.GetControlPort(), peer.GetDataPort());
        port.SetNotifyWindow(recorder.Target());
        port.SetAddress(L"127.0.31.1");

        ASSERT_TRUE(port.Open());
        EXPECT_THAT(recorder.WaitFor(1), ElementsAre(kNoticeDevNodesChanged));
        // Already open: no connection, yet a notice all the same.
        ASSERT_TRUE(port.Open());
        EXPECT_THAT(recorder.WaitFor(2), ElementsAre(kNoticeDevNodesChanged, kNoticeDevNodesChanged));
        EXPECT_THAT(recorder.Parameters(), ElementsAre(0u, 0u));
        EXPECT_EQ(peer.GetControlConnections().size(), 1u);
    }
    RemoveAccessLockFile(LanAccessLockName("127.0.31.1"));
}

TEST(LanPortSimulatorTest, FailedOpenPostsNone)
{
    CNoticeRecorder recorder;
    {
        // Nothing listens on port 1 of this address.
        CLANOneShotRemotePortSimulator port(kTimeoutMilliseconds, 1, 1);
        port.SetNotifyWindow(recorder.Target());
        port.SetAddress(L"127.0.31.2");

        EXPECT_FALSE(port.Open());
        EXPECT_FALSE(port.Open());
    }
    EXPECT_THAT(recorder.WaitFor(1), IsEmpty());
    RemoveAccessLockFile(LanAccessLockName("127.0.31.2"));
}

} // namespace
