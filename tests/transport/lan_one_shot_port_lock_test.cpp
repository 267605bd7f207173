// The LAN port where real time passes: two port objects of one address meeting at the access lock
// from two threads, a machine that never answers, and one that trickles without end after the
// port has ended its stream. Addresses 127.0.10.100 to 127.0.10.119.

#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <string>

#include "platform/text.h"
#include "protocol/remote_request.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/scripted_lan_peer.h"
#include "transport/lan_one_shot_remote_control_port.h"

using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr std::uint32_t kTimeout = 5000;
const Bytes kStatus = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// A peer on the address and the lock file its ports leave, removed at the end.
class CPeerAddress {
public:
    explicit CPeerAddress(int host) : m_strAddress("127.0.10." + std::to_string(host)), peer(m_strAddress) {}
    ~CPeerAddress() { RemoveAccessLockFile(LanAccessLockName(m_strAddress)); }

    // An open port of the peer's address.
    std::unique_ptr<CLANOneShotRemoteControlPort> OpenPort(std::uint32_t timeout = kTimeout)
    {
        auto port = std::make_unique<CLANOneShotRemoteControlPort>(timeout, peer.GetControlPort(), peer.GetDataPort());
        port->SetAddress(Utf8ToWide(m_strAddress));
        EXPECT_TRUE(port->Open());
        return port;
    }

    const std::string m_strAddress;
    CScriptedLanPeer peer;
};

TEST(LanPortLockTest, ASecondPortOfTheSameAddressWaitsForTheFirstPortsLevel)
{
    CPeerAddress machine(100);
    ASSERT_TRUE(machine.peer.IsListening());
    auto first = machine.OpenPort();
    auto second = machine.OpenPort();
    ASSERT_TRUE(first->Lock(kTimeout));

    // A vendor request waits 100 ms for the lock, then gives up without a word on the wire.
    std::uint8_t status[8];
    EXPECT_EQ(second->VendorRead(kRequestStatus, status, 8), -1);
    EXPECT_EQ(second->GetLastFailureCause(), FailureCause::kBusy);
    EXPECT_THAT(machine.peer.GetRequests(), IsEmpty());

    // The lock's levels belong to the thread that takes them: the second port's whole exchange runs
    // on its own thread. Its level must come only after the first port's is given back.
    machine.peer.QueueReply(LanVendorReply(kRequestStatus, kLanStatusDone, kStatus));
    std::atomic<bool> released{false};
    auto exchange = std::async(std::launch::async, [&] {
        if (!second->Lock(kTimeout)) {
            return false;
        }
        const bool waited = released.load();
        std::uint8_t reply[8];
        const bool read = second->VendorRead(kRequestStatus, reply, 8) == 8;
        second->Unlock();
        return waited && read;
    });
    EXPECT_EQ(exchange.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    released = true;
    first->Unlock();
    EXPECT_TRUE(exchange.get());
    EXPECT_THAT(machine.peer.GetRequests(), SizeIs(1));
}

TEST(LanPortLockTest, AReplyThatNeverComesFailsAfterTheTimeOutAndThePortStaysUsable)
{
    CPeerAddress machine(101);
    ASSERT_TRUE(machine.peer.IsListening());
    auto port = machine.OpenPort(300);
    machine.peer.QueueReply({}, CScriptedLanPeer::EDelivery::None);
    machine.peer.QueueReply(LanVendorReply(kRequestStatus, kLanStatusDone, kStatus));

    EXPECT_FALSE(port->IsConnected());
    EXPECT_EQ(port->GetLastFailureCause(), FailureCause::kTimedOut);
    EXPECT_TRUE(port->IsConnected());
    EXPECT_EQ(port->GetLastFailureCause(), FailureCause::kNone);
    ASSERT_TRUE(machine.peer.WaitForEndedControlConnections(3));
    for (const SLanPeerConnection& connection : machine.peer.GetControlConnections()) {
        EXPECT_EQ(connection.ending, ELanPeerEnding::Orderly);
    }
}

// The ways the port ends a control connection: the last level given back, Close with levels held,
// and a vendor request made outside a level.
enum class EEnding { Unlock, Close, OwnRequest };

struct STrickleCase {
    const char* name;
    int host;
    EEnding ending;
};

void PrintTo(const STrickleCase& trickle, std::ostream* out)
{
    *out << trickle.name;
}

class LanPortTrickleTest : public ::testing::TestWithParam<STrickleCase> {};

// Without a deadline the drain would read the trickle for ever, holding the access lock: the test's
// time-out catches that.
TEST_P(LanPortTrickleTest, EndsTheConnectionWhileTheMachineStillTricklesAndGivesTheLockBack)
{
    const STrickleCase& trickle = GetParam();
    CPeerAddress machine(trickle.host);
    ASSERT_TRUE(machine.peer.IsListening());
    auto port = machine.OpenPort(300);
    auto other = machine.OpenPort(300);
    ASSERT_TRUE(machine.peer.WaitForEndedControlConnections(2));
    machine.peer.TrickleAfterTheEnd();

    switch (trickle.ending) {
    case EEnding::Unlock:
        ASSERT_TRUE(port->Lock(kTimeout));
        port->Unlock();
        break;
    case EEnding::Close:
        ASSERT_TRUE(port->Lock(kTimeout));
        ASSERT_TRUE(port->Lock(kTimeout));
        EXPECT_TRUE(port->Close());
        break;
    case EEnding::OwnRequest:
        machine.peer.QueueReply(LanVendorReply(kRequestStatus, kLanStatusDone, kStatus));
        EXPECT_TRUE(port->IsConnected());
        break;
    }
    EXPECT_TRUE(machine.peer.WaitForTricklesCutOff(1));

    // Another user of the machine, on a thread of its own, takes the lock at once.
    auto taken = std::async(std::launch::async, [&] {
        const bool locked = other->Lock(0);
        if (locked) {
            other->Unlock();
        }
        return locked;
    });
    EXPECT_TRUE(taken.get());
    EXPECT_TRUE(machine.peer.WaitForTricklesCutOff(2));
}

INSTANTIATE_TEST_SUITE_P(Endings, LanPortTrickleTest,
                         ::testing::Values(STrickleCase{"LastUnlock", 102, EEnding::Unlock},
                                           STrickleCase{"CloseWithLevelsHeld", 103, EEnding::Close},
                                           STrickleCase{"VendorRequestOfItsOwn", 104, EEnding::OwnRequest}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
