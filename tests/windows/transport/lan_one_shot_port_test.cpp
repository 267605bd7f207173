// The LAN one-shot port over Winsock, against a scripted peer of the machine's two TCP ports on
// loopback addresses 127.0.21.x.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/text.h"
#include "protocol/remote_request.h"
#include "tests/support/scripted_lan_peer.h"
#include "tests/windows/transport/test_printer.h"
#include "transport/lan_frame.h"
#include "transport/lan_one_shot_remote_control_port.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr std::uint32_t kTimeout = 5000;
const Bytes kStatus = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

std::string LoopbackAddress(int host)
{
    return "127.0.21." + std::to_string(host);
}

// Each test uses a host number of its own, so the peers of different tests have different loopback
// addresses.
class WindowsLanPortTest : public ::testing::Test {
protected:
    // Starts the peer on 127.0.21.<host> and makes a port with the time-out for that address.
    void UsePeerAt(int host, std::uint32_t timeout = kTimeout)
    {
        peer.emplace(LoopbackAddress(host));
        ASSERT_TRUE(peer->IsListening());
        port.emplace(timeout, peer->GetControlPort(), peer->GetDataPort());
        port->SetAddress(Utf8ToWide(LoopbackAddress(host)));
    }

    // Members are destroyed in reverse order, so the port goes first, while its peer is still
    // there.
    std::optional<CScriptedLanPeer> peer;
    std::optional<CLANOneShotRemoteControlPort> port;
};

TEST_F(WindowsLanPortTest, OpenEndsItsTestConnectionInTheOrderlyWayAndRequestsGoOutAsFrames)
{
    UsePeerAt(1);
    ASSERT_TRUE(port->Open());
    // Waiting for the end of Open's connection fixes the order: it is entry 0 in the peer's list,
    // and the connection that carries the requests is entry 1.
    ASSERT_TRUE(peer->WaitForEndedControlConnections(1));
    // The replies are queued before the requests go out, in the order of the requests: the status
    // read first, then the bulk write.
    peer->QueueReply(LanVendorReply(kRequestStatus, 0, kStatus));
    peer->QueueReply(LanKindReply(kLanKindBulkWrite));
    ASSERT_TRUE(port->Lock(kTimeout));

    std::uint8_t status[8];
    const std::uint8_t data[] = {0xAA, 0xBB};
    EXPECT_EQ(port->VendorRead(kRequestStatus, status, 8), 8);
    EXPECT_TRUE(port->BulkWrite(data, sizeof data));
    port->Unlock();

    ASSERT_TRUE(peer->WaitForEndedControlConnections(2));
    const auto connections = peer->GetControlConnections();
    ASSERT_THAT(connections, SizeIs(2));
    // Open's connection carries no bytes at all; it only shows that the peer can be reached.
    EXPECT_THAT(connections[0].received, IsEmpty());
    EXPECT_EQ(connections[0].ending, ELanPeerEnding::Orderly);
    // In both frames the third byte counts the bytes between it and the last one (6 and 3), and
    // the last byte brings the low byte of the sum to FF: 13 + EC, and 16D + 92 = 1FF.
    EXPECT_THAT(connections[1].requests,
                ElementsAre(Bytes{0x03, 0x00, 0x06, 0x00, 0x00, 0x01, 0x01, 0x00, 0x08, 0xEC},
                            Bytes{0x03, 0x00, 0x03, 0x02, 0xAA, 0xBB, 0x92}));
    EXPECT_EQ(connections[1].ending, ELanPeerEnding::Orderly);
    EXPECT_EQ(Bytes(status, status + 8), kStatus);
}

TEST_F(WindowsLanPortTest, AFileGoesWholeOverAConnectionOfItsOwn)
{
    UsePeerAt(2);
    // 100000 bytes are more than a 16-bit length can count (65535), so a size cut to 16 bits would
    // show in the comparison below.
    CBytesSource source(Pattern(100000));

    // Neither Open nor Lock comes first: SendFile makes its own connection to the data port, and
    // the empty control list at the end shows that the control port was not touched.
    EXPECT_TRUE(port->SendFile(source, nullptr));

    ASSERT_TRUE(peer->WaitForEndedDataConnections(1));
    const auto connections = peer->GetDataConnections();
    ASSERT_THAT(connections, SizeIs(1));
    EXPECT_EQ(connections[0].received, Pattern(100000));
    EXPECT_THAT(peer->GetControlConnections(), IsEmpty());
}

TEST_F(WindowsLanPortTest, AReplyThatNeverComesIsATimeOut)
{
    // No reply is queued, so the read has to run into its time-out; 300 instead of the usual 5000
    // keeps the test short.
    UsePeerAt(3, 300);
    ASSERT_TRUE(port->Open());
    std::uint8_t status[8];

    EXPECT_EQ(port->VendorRead(kRequestStatus, status, 8), -1);
    EXPECT_EQ(port->GetLastFailureCause(), FailureCause::kTimedOut);
}

TEST_F(WindowsLanPortTest, AnAddressWhereNothingListensIsNoDevice)
{
    // Nothing listens on the ports the system gave the peer once the peer is gone.
    UsePeerAt(4);
    peer.reset();

    EXPECT_FALSE(port->Open());
    // A connection that cannot be made has a cause of its own, apart from the time-out of a peer
    // that accepts but does not answer.
    EXPECT_EQ(port->GetLastFailureCause(), FailureCause::kNoDevice);
}

TEST_F(WindowsLanPortTest, AHostNameResolves)
{
    SIpv4Endpoint endpoint;

    ASSERT_TRUE(ResolveIpv4("localhost", 9500, endpoint));
    EXPECT_EQ(endpoint.address >> 24, 127u);
    EXPECT_EQ(endpoint.port, 9500);
    EXPECT_FALSE(ResolveIpv4("", 9500, endpoint));
}

} // namespace
