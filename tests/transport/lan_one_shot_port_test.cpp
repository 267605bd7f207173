// The LAN port against a scripted peer on a loopback address: what goes over the wire byte for
// byte, when connections are made and ended, and which replies are refused. Every case has an
// address of its own (127.0.10.1 to 127.0.10.99), since the access lock is named after it and cases
// run in parallel.

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/named_lock.h"
#include "platform/text.h"
#include "protocol/remote_request.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_lan_peer.h"
#include "transport/lan_one_shot_remote_control_port.h"

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Long enough never to pass on a loaded machine; only a fault would wait for it.
constexpr std::uint32_t kTimeout = 5000;
// The vendor write used throughout these cases. Its code goes out high byte first, as 0x02 0x7F in
// the frame test.
constexpr std::uint16_t kContinueRequest = kRequestContinueImageUpdate;

std::string LoopbackAddress(int host)
{
    return "127.0.10." + std::to_string(host);
}

// The status pair a machine sends: 8 bytes that show where each lands.
const Bytes kStatus = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Peer and port are optional because each case picks its address first. A case calls UsePeerAt or
// OpenAt before it touches either of them; control connections are then counted from the one that
// Open makes.
class LanPortTest : public ::testing::Test {
protected:
    // Starts the peer on 127.0.10.<host> and makes a port for it with that address.
    void UsePeerAt(int host)
    {
        m_strAddress = LoopbackAddress(host);
        // Clears the lock file before a port exists, so a case can tell from the file whether its
        // own port made it.
        UseAddress(m_strAddress);
        peer.emplace(m_strAddress);
        ASSERT_TRUE(peer->IsListening());
        // The peer must be listening by now: its port numbers are handed to the port's
        // constructor.
        port.emplace(kTimeout, peer->GetControlPort(), peer->GetDataPort());
        port->SetAddress(Utf8ToWide(m_strAddress));
    }

    // As UsePeerAt, and opens the port, whose test connection is then control connection 0.
    void OpenAt(int host)
    {
        UsePeerAt(host);
        ASSERT_TRUE(port->Open());
        // Waiting for the end of the test connection keeps it from mixing with what the case does
        // next: later connections start at index 1.
        ASSERT_TRUE(peer->WaitForEndedControlConnections(1));
    }

    // An address whose lock file the case removes at the end.
    void UseAddress(const std::string& address)
    {
        // Removed now as well as at the end, since a run that broke off may have left the file
        // behind.
        RemoveAccessLockFile(LanAccessLockName(address));
        m_usedAddresses.push_back(address);
    }

    void TearDown() override
    {
        // The port is destroyed before the peer and before the files go: it may still hold a
        // level, whose lock and connection it gives back here.
        port.reset();
        peer.reset();
        for (const std::string& address : m_usedAddresses) {
            RemoveAccessLockFile(LanAccessLockName(address));
        }
    }

    // Includes the connection made by Open, so after OpenAt the count is one more than the
    // connections the case itself caused.
    std::size_t ControlConnectionCount() const { return peer->GetControlConnections().size(); }

    // Whether another lock object of the port's lock name can take it now (and gives it back).
    bool LockIsFree(const std::string& address) const
    {
        // The name is spelled out here instead of being asked from the port, so a change of the
        // port's lock name makes the checks for a held lock fail. A wait of 0 asks without
        // blocking, and the probe is a lock object of its own, so it is refused even on the thread
        // whose port holds a level.
        CNamedLock probe(L"Global\\RemoteController LANOneShotRemote " + Utf8ToWide(address));
        const bool taken = probe.Wait(0);
        if (taken) {
            probe.Release();
        }
        return taken;
    }

    std::string m_strAddress;
    std::vector<std::string> m_usedAddresses;
    std::optional<CScriptedLanPeer> peer;
    std::optional<CLANOneShotRemoteControlPort> port;
};

// Takes both by reference and appends to a copy, so the constants passed in stay as they are.
Bytes Concatenated(const Bytes& a, const Bytes& b)
{
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

// ---- Frames ----

TEST_F(LanPortTest, EveryRequestGoesOutAsItsFrameByteForByte)
{
    OpenAt(1);
    // Replies are queued before the requests they answer, in the same order: status read, vendor
    // write, bulk read, bulk write.
    peer->QueueReply(LanVendorReply(kRequestStatus, 0, kStatus));
    peer->QueueReply(LanVendorReply(kContinueRequest, 0));
    peer->QueueReply(LanKindReply(kLanKindBulkRead));
    peer->QueueReply(LanKindReply(kLanKindBulkWrite));
    // Bulk transfers need a level, as they have no connection of their own; the vendor requests
    // share its connection here.
    ASSERT_TRUE(port->Lock(kTimeout));

    std::uint8_t status[8];
    std::uint8_t bulk[4];
    const std::uint8_t value[] = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x80};
    const std::uint8_t data[] = {0xAA, 0xBB};
    EXPECT_EQ(port->VendorRead(kRequestStatus, status, 8), 8);
    EXPECT_TRUE(port->VendorWrite(kContinueRequest, value, sizeof value));
    // The reply holds the kind and no data, which is a successful read of nothing: 0, not -1.
    EXPECT_EQ(port->BulkRead(bulk, sizeof bulk), 0);
    EXPECT_TRUE(port->BulkWrite(data, sizeof data));
    port->Unlock();

    // A frame is 0x03, a two-byte length, the kind, the payload and a checksum. The length counts
    // kind and payload: the status read has 1 + 2 code + 1 direction + 2 wanted length = 6. The
    // checksum is the complement of the low byte of the sum before it: 3 + 6 + 1 + 1 + 8 = 0x13
    // gives 0xEC.
    EXPECT_THAT(peer->GetRequests(),
                ElementsAre(Bytes{0x03, 0x00, 0x06, 0x00, 0x00, 0x01, 0x01, 0x00, 0x08, 0xEC},
                            Bytes{0x03, 0x00, 0x0C, 0x00, 0x02, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                  0x80, 0xED},
                            Bytes{0x03, 0x00, 0x01, 0x01, 0xFA}, Bytes{0x03, 0x00, 0x03, 0x02, 0xAA, 0xBB, 0x92}));
    EXPECT_EQ(Bytes(status, status + 8), kStatus);
}

// ---- Connections ----

TEST_F(LanPortTest, OpenMakesOneConnectionEndedInTheOrderlyWayAndASecondOpenMakesNone)
{
    UsePeerAt(2);
    ASSERT_TRUE(port->Open());
    // Open can return before the peer has noted the end of the connection, so the ending is looked
    // at only after this wait.
    ASSERT_TRUE(peer->WaitForEndedControlConnections(1));
    EXPECT_TRUE(port->Open());

    const auto connections = peer->GetControlConnections();
    ASSERT_THAT(connections, SizeIs(1));
    EXPECT_EQ(connections[0].ending, ELanPeerEnding::Orderly);
    // The test connection proves that the machine can be reached and sends no byte over it.
    EXPECT_THAT(connections[0].received, IsEmpty());
    EXPECT_THAT(peer->GetDataConnections(), IsEmpty());
}

TEST_F(LanPortTest, NestedLevelsShareOneConnectionThatTheLastUnlockEnds)
{
    // Connection 0 belongs to Open, so the one the two levels share has index 1.
    OpenAt(3);
    peer->QueueReply(LanVendorReply(kRequestStatus, 0, kStatus));
    peer->QueueReply(LanVendorReply(kRequestStatus, 0, kStatus));

    ASSERT_TRUE(port->Lock(kTimeout));
    ASSERT_TRUE(port->Lock(kTimeout));
    port->Unlock();
    // The connection still carries requests after the inner level is gone.
    EXPECT_TRUE(port->IsConnected());
    EXPECT_TRUE(port->IsConnected());
    // Both requests went over this connection, and it must outlive them: it belongs to the outer
    // level, not to a request.
    EXPECT_EQ(peer->GetControlConnections()[1].ending, ELanPeerEnding::StillOpen);
    port->Unlock();

    ASSERT_TRUE(peer->WaitForEndedControlConnections(2));
    const auto connections = peer->GetControlConnections();
    // Two in total, Open's and the level's: neither the second Lock nor the requests made another.
    ASSERT_THAT(connections, SizeIs(2));
    EXPECT_THAT(connections[1].requests, SizeIs(2));
    EXPECT_EQ(connections[1].ending, ELanPeerEnding::Orderly);
}

TEST_F(LanPortTest, VendorRequestsOutsideALevelUseAConnectionEach)
{
    OpenAt(4);
    for (int i = 0; i < 3; ++i) {
        peer->QueueReply(LanVendorReply(kRequestStatus, 0, kStatus));
        EXPECT_TRUE(port->IsConnected());
    }

    // One connection from Open and three from the requests.
    ASSERT_TRUE(peer->WaitForEndedControlConnections(4));
    const auto connections = peer->GetControlConnections();
    ASSERT_THAT(connections, SizeIs(4));
    // Starts at 1 because connection 0 is Open's and carries no request.
    for (std::size_t i = 1; i < connections.size(); ++i) {
        EXPECT_THAT(connections[i].requests, SizeIs(1));
        EXPECT_EQ(connections[i].ending, ELanPeerEnding::Orderly);
    }
}

TEST_F(LanPortTest, ClosingOrDestroyingThePortGivesBackEveryLevelAndEndsTheConnection)
{
    OpenAt(5);
    ASSERT_TRUE(port->Lock(kTimeout));
    // The second level shows that Close gives back the whole nesting: with a single level, a Close
    // that undid just one would pass too.
    ASSERT_TRUE(port->Lock(kTimeout));
    EXPECT_FALSE(LockIsFree(m_strAddress));

    EXPECT_TRUE(port->Close());
    EXPECT_TRUE(LockIsFree(m_strAddress));
    ASSERT_TRUE(peer->WaitForEndedControlConnections(2));
    EXPECT_EQ(peer->GetControlConnections()[1].ending, ELanPeerEnding::Orderly);
    // A closed port gives out no level, even though the lock itself is free at this point.
    EXPECT_FALSE(port->Lock(0));
    EXPECT_EQ(port->VendorRead(kRequestStatus, nullptr, 0), -1);

    // Close is not final: the same port object opens and locks again.
    ASSERT_TRUE(port->Open());
    ASSERT_TRUE(port->Lock(kTimeout));
    port.reset();
    EXPECT_TRUE(LockIsFree(m_strAddress));
    // Four connections: Open, the nested levels, the second Open and its level. The last one is
    // ended by the destructor.
    EXPECT_TRUE(peer->WaitForEndedControlConnections(4));
}

TEST_F(LanPortTest, AnUnlockWithoutALevelChangesNothing)
{
    OpenAt(6);
    // If this call took the level count below zero, the next Lock would bring it back to zero
    // instead of one, and the lock would not be held at the check below.
    port->Unlock();
    ASSERT_TRUE(port->Lock(kTimeout));
    EXPECT_FALSE(LockIsFree(m_strAddress));
    port->Unlock();
    EXPECT_TRUE(LockIsFree(m_strAddress));
}

// ---- The access lock ----

TEST_F(LanPortTest, TheAccessLockIsNamedAfterTheKindAndTheAddressOfTheFirstOpen)
{
    UsePeerAt(7);
    EXPECT_STREQ(port->GetName(), L"LANOneShotRemote");
    // Setting the address touches no lock; the file appears with Open.
    EXPECT_FALSE(std::filesystem::exists(AccessLockFilePath(LanAccessLockName(m_strAddress))));
    ASSERT_TRUE(port->Open());
    EXPECT_TRUE(std::filesystem::exists(AccessLockFilePath(LanAccessLockName(m_strAddress))));

    // The same machine under another spelling of its address: the connection follows the new
    // text, the lock stays the one of the first Open.
    const std::string respelled = "127.0.10.07";
    // Clears a file of the new spelling too, or the check below could find one from an earlier
    // run.
    UseAddress(respelled);
    // 07 is 7 whether it is read as decimal or as octal, so the new text still leads to the same
    // peer.
    port->SetAddress(Utf8ToWide(respelled));
    EXPECT_STREQ(port->GetAddress(), L"127.0.10.07");
    ASSERT_TRUE(port->Lock(kTimeout));
    EXPECT_FALSE(LockIsFree(m_strAddress));
    // Had the port renamed its lock with the address, this file would exist, and two ports could
    // hold the one machine under different names.
    EXPECT_FALSE(std::filesystem::exists(AccessLockFilePath(LanAccessLockName(respelled))));
    port->Unlock();
    EXPECT_TRUE(LockIsFree(m_strAddress));
}

// ---- Ceilings and arguments ----

TEST_F(LanPortTest, VendorDataStopsAt1016BytesAndLongerRequestsSendNothing)
{
    OpenAt(10);
    const Bytes data = Pattern(1016);
    peer->QueueReply(LanVendorReply(kRequestInfoBlock, 0, data));
    peer->QueueReply(LanVendorReply(kContinueRequest, 0));

    // One byte more than the ceiling, so the request for 1017 bytes has a real buffer behind it
    // and is refused for its length alone.
    Bytes buffer(1017);
    EXPECT_EQ(port->VendorRead(kRequestInfoBlock, buffer.data(), 1016), 1016);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1016), data);
    EXPECT_TRUE(port->VendorWrite(kContinueRequest, data.data(), 1016));
    const auto requests = peer->GetRequests();
    ASSERT_THAT(requests, SizeIs(2));
    // The wanted length of a read stands high byte first after the header, kind, code and
    // direction: 0x03F8 is 1016.
    EXPECT_EQ(Bytes(requests[0].begin() + 7, requests[0].begin() + 9), (Bytes{0x03, 0xF8}));
    // The ceiling follows from the frame: 3 header + 1 kind + 2 code + 1 direction + 1016 data + 1
    // checksum fill it exactly.
    EXPECT_THAT(requests[1], SizeIs(kLanMaxFrameSize));

    EXPECT_EQ(port->VendorRead(kRequestInfoBlock, buffer.data(), 1017), -1);
    EXPECT_FALSE(port->VendorWrite(kContinueRequest, buffer.data(), 1017));
    // Open's connection and one for each of the two accepted requests; the two that were too long
    // did not even connect.
    EXPECT_EQ(ControlConnectionCount(), 3u);
}

TEST_F(LanPortTest, NegativeLengthsAndMissingBuffersAreRefusedWithoutSending)
{
    OpenAt(11);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(port->VendorRead(kRequestStatus, buffer, -1), -1);
    EXPECT_EQ(port->VendorRead(kRequestStatus, nullptr, 8), -1);
    EXPECT_FALSE(port->VendorWrite(kContinueRequest, buffer, -1));
    EXPECT_FALSE(port->VendorWrite(kContinueRequest, nullptr, 8));
    // Inside a level the bulk calls have a connection, so it is their arguments that are refused
    // and not the missing level.
    ASSERT_TRUE(port->Lock(kTimeout));
    EXPECT_FALSE(port->BulkWrite(buffer, -1));
    EXPECT_FALSE(port->BulkWrite(nullptr, 8));
    // Nothing to write is a success without a buffer, and it sends no empty chunk: the peer must
    // have no request at the end.
    EXPECT_TRUE(port->BulkWrite(nullptr, 0));
    EXPECT_EQ(port->BulkRead(buffer, -1), -1);
    EXPECT_EQ(port->BulkRead(nullptr, 8), -1);
    port->Unlock();

    EXPECT_THAT(peer->GetRequests(), IsEmpty());
}

TEST_F(LanPortTest, AClosedPortRefusesEveryRequestWithoutConnecting)
{
    // The port has its address but is not opened. The peer is listening, so a request that slipped
    // through would be seen as a connection.
    UsePeerAt(12);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(port->VendorRead(kRequestStatus, buffer, 8), -1);
    EXPECT_FALSE(port->VendorWrite(kContinueRequest, buffer, 8));
    EXPECT_FALSE(port->BulkWrite(buffer, 8));
    EXPECT_EQ(port->BulkRead(buffer, 8), -1);
    EXPECT_FALSE(port->Lock(0));
    EXPECT_FALSE(port->IsConnected());
    EXPECT_FALSE(port->EnsureConnected());
    EXPECT_THAT(peer->GetControlConnections(), IsEmpty());
}

// ---- Vendor replies ----

TEST_F(LanPortTest, AnEightByteDoneReplyIsNoDataForAReadButTheAnswerToAWrite)
{
    OpenAt(13);
    std::uint8_t buffer[8] = {};
    // A reply without data is 8 bytes long: 3 header, kind, 2 code, status, checksum. The read
    // wanted data and gets -1 rather than 0.
    peer->QueueReply(LanVendorReply(kRequestStatus, 0));
    EXPECT_EQ(port->VendorRead(kRequestStatus, buffer, 8), -1);
    peer->QueueReply(LanVendorReply(kContinueRequest, 0));
    EXPECT_TRUE(port->VendorWrite(kContinueRequest, buffer, 8));
    // One data byte in the answer to a write is enough to refuse it, although its status says
    // done.
    peer->QueueReply(LanVendorReply(kContinueRequest, 0, {0x00}));
    EXPECT_FALSE(port->VendorWrite(kContinueRequest, buffer, 8));
    // A status other than done fails the write at once; unlike busy it is not asked again, so four
    // calls make four requests.
    peer->QueueReply(LanVendorReply(kContinueRequest, 1));
    EXPECT_FALSE(port->VendorWrite(kContinueRequest, buffer, 8));
    EXPECT_THAT(peer->GetRequests(), SizeIs(4));
}

TEST_F(LanPortTest, AReadCopiesNoMoreThanAskedAndCountsWhatItCopied)
{
    OpenAt(14);
    std::uint8_t buffer[8] = {};
    peer->QueueReply(LanVendorReply(kRequestReply, 0, Pattern(20)));
    EXPECT_EQ(port->VendorRead(kRequestReply, buffer, 4), 4);
    // The reply brought 20 bytes, but the four places after the wanted length must still hold
    // their zeros.
    EXPECT_EQ(Bytes(buffer, buffer + 8), Concatenated(Bytes(Pattern(4)), Bytes(4, 0)));
    // A reply shorter than the request is no failure: the count tells the caller how much of the
    // buffer is filled.
    peer->QueueReply(LanVendorReply(kRequestReply, 0, {0x41, 0x42}));
    EXPECT_EQ(port->VendorRead(kRequestReply, buffer, 8), 2);
}

struct SBusyCase {
    const char* name;
    // How many busy replies the peer plays before the done reply, or before it has no more.
    int busyReplies;
    bool doneAfterwards;
    // What the vendor write returns; it also selects the failure cause that is expected.
    bool result;
};

// GoogleTest finds this by the argument's type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const SBusyCase& busy, std::ostream* out)
{
    *out << busy.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring a second Test base beside
// the one of LanPortTest.
class LanPortBusyTest : public LanPortTest, public ::testing::WithParamInterface<SBusyCase> {};

// Requests made outside a level: every retry is a connection of its own.
TEST_P(LanPortBusyTest, ABusyMachineIsAskedAgainEvery100MillisecondsElevenTimesAtMost)
{
    const SBusyCase& busy = GetParam();
    // The two cases may run at the same time, so they need different addresses and with them
    // different locks.
    OpenAt(busy.doneAfterwards ? 20 : 21);
    // Made after OpenAt, so the time slept is that of the write and its retries.
    const CFakeClock clock;
    for (int i = 0; i < busy.busyReplies; ++i) {
        peer->QueueReply(LanVendorReply(kContinueRequest, kLanStatusBusy));
    }
    if (busy.doneAfterwards) {
        peer->QueueReply(LanVendorReply(kContinueRequest, kLanStatusDone));
    }
    const std::uint8_t unit = 1;

    EXPECT_EQ(port->VendorWrite(kContinueRequest, &unit, 1), busy.result);
    EXPECT_EQ(port->GetLastFailureCause(), busy.result ? FailureCause::kNone : FailureCause::kBusy);
    // Eleven pauses of 100 ms lie between twelve requests, whether the twelfth is answered with
    // done or with busy.
    EXPECT_EQ(clock.Slept(), 1100u);
    const auto requests = peer->GetRequests();
    EXPECT_THAT(requests, SizeIs(12));
    // A retry repeats the frame unchanged.
    EXPECT_THAT(requests, Each(requests.front()));
    // Twelve requests with a connection each, and the one from Open.
    EXPECT_EQ(ControlConnectionCount(), 13u);
}

// The two cases sit on either side of the limit: done on the twelfth request still counts, while a
// twelfth busy reply ends the attempts.
INSTANTIATE_TEST_SUITE_P(Retries, LanPortBusyTest,
                         ::testing::Values(SBusyCase{"TwelveBusy", 12, false, false},
                                           SBusyCase{"ElevenBusyThenDone", 11, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bulk transfers ----

TEST_F(LanPortTest, BulkWriteSendsChunksOfAtMost1019BytesEachAcknowledged)
{
    OpenAt(30);
    // 2500 bytes need three chunks, 1019 + 1019 + 462, so three acknowledgements are queued.
    const Bytes data = Pattern(2500);
    for (int i = 0; i < 3; ++i) {
        peer->QueueReply(LanKindReply(kLanKindBulkWrite));
    }
    ASSERT_TRUE(port->Lock(kTimeout));
    EXPECT_TRUE(port->BulkWrite(data.data(), 2500));
    port->Unlock();

    Bytes sent;
    std::vector<std::size_t> chunks;
    for (const Bytes& request : peer->GetRequests()) {
        EXPECT_TRUE(IsValidLanFrame(request.data(), request.size()));
        EXPECT_EQ(request[3], kLanKindBulkWrite);
        chunks.push_back(request.size() - kLanBulkFrameOverhead);
        // The data lies between the four bytes of header and kind and the closing checksum; joined
        // again, the chunks must give the source without gap or overlap.
        sent.insert(sent.end(), request.begin() + 4, request.end() - 1);
    }
    EXPECT_THAT(chunks, ElementsAre(1019, 1019, 462));
    EXPECT_EQ(sent, data);
}

TEST_F(LanPortTest, BulkWriteStopsAtTheFirstChunkThatIsNotAcknowledged)
{
    OpenAt(31);
    const Bytes data = Pattern(2500);
    peer->QueueReply(LanKindReply(kLanKindBulkWrite));
    // An acknowledgement carries no data, so this one does not count. The first chunk was
    // accepted, yet the whole write fails and the third chunk is not sent.
    peer->QueueReply(LanKindReply(kLanKindBulkWrite, {0x00}));
    ASSERT_TRUE(port->Lock(kTimeout));
    EXPECT_FALSE(port->BulkWrite(data.data(), 2500));
    port->Unlock();
    EXPECT_THAT(peer->GetRequests(), SizeIs(2));
}

TEST_F(LanPortTest, BulkReadCopiesNoMoreThanTheBufferHoldsAndZeroWhenNothingWaits)
{
    OpenAt(32);
    const Bytes data = Pattern(20);
    peer->QueueReply(LanKindReply(kLanKindBulkRead, data));
    peer->QueueReply(LanKindReply(kLanKindBulkRead));
    // The ninth byte is a guard: the port is told of 8, and the last one must stay zero.
    std::uint8_t buffer[9] = {};
    ASSERT_TRUE(port->Lock(kTimeout));
    EXPECT_EQ(port->BulkRead(buffer, 8), 8);
    EXPECT_EQ(Bytes(buffer, buffer + 9), Concatenated(Bytes(data.begin(), data.begin() + 8), {0x00}));
    // The 12 bytes that did not fit are dropped, not kept for the next call: this read sends a new
    // request and gets the second reply.
    EXPECT_EQ(port->BulkRead(buffer, 8), 0);
    port->Unlock();
    // Without a level there is no connection to read from.
    EXPECT_EQ(port->BulkRead(buffer, 8), -1);
    EXPECT_THAT(peer->GetRequests(), SizeIs(2));
}

// ---- Refused replies ----

// A good frame with one byte changed and the checksum made right again, so only that byte is off.
Bytes WithByte(Bytes frame, std::size_t index, std::uint8_t value)
{
    // The index must lie before the last byte, which the next line overwrites with the new
    // checksum. The frame is a copy, so the good constants stay good.
    frame[index] = value;
    frame.back() = LanChecksumFor(LanByteSum(frame.data(), frame.size() - 1));
    return frame;
}

Bytes WithChecksumOffByOne(Bytes frame)
{
    // Past 0xFF the byte wraps to 0, which is still a wrong checksum.
    ++frame.back();
    return frame;
}

// What the port does with a reply: a vendor read of the status, a bulk read or a bulk write,
// the bulk ones inside a level. The count or 1 for true, -1 or 0 for false.
enum class EExchange { VendorRead, BulkRead, BulkWrite };

struct SRefusedReply {
    const char* name;
    // The last number of the loopback address; no two rows share one, because the rows can run in
    // parallel.
    int host;
    EExchange exchange;
    Bytes frame;
    // Most rows leave the last two fields out: the frame then arrives in one piece and is refused
    // as a bad reply.
    CScriptedLanPeer::EDelivery delivery = CScriptedLanPeer::EDelivery::Whole;
    FailureCause cause = FailureCause::kBadReply;
};

void PrintTo(const SRefusedReply& refused, std::ostream* out)
{
    *out << refused.name;
}

// Built from kStatus, which has to stand above: objects at namespace level in one file are
// initialized in the order they are written.
const Bytes kGoodStatusReply = LanVendorReply(kRequestStatus, kLanStatusDone, kStatus);
const Bytes kGoodBulkReadReply = LanKindReply(kLanKindBulkRead, {0x41, 0x42});
const Bytes kGoodBulkWriteReply = LanKindReply(kLanKindBulkWrite);

class LanPortRefusedReplyTest : public LanPortTest, public ::testing::WithParamInterface<SRefusedReply> {
protected:
    // True when the exchange succeeded with the reply the peer plays for it.
    bool Succeeds(EExchange exchange)
    {
        std::uint8_t buffer[16] = {};
        switch (exchange) {
        case EExchange::VendorRead:
            return port->VendorRead(kRequestStatus, buffer, 8) == 8;
        case EExchange::BulkRead:
            // An empty bulk read counts as success as well, so a refusal has to show as -1.
            return port->BulkRead(buffer, sizeof buffer) >= 0;
        case EExchange::BulkWrite:
            // Four bytes make a single chunk, so the one queued reply decides the result.
            return port->BulkWrite(buffer, 4);
        }
        return false;
    }

    static const Bytes& GoodReplyFor(EExchange exchange)
    {
        switch (exchange) {
        case EExchange::VendorRead:
            return kGoodStatusReply;
        case EExchange::BulkRead:
            return kGoodBulkReadReply;
        case EExchange::BulkWrite:
            // Leaves the switch for the return below it, which gives the acknowledgement.
            break;
        }
        return kGoodBulkWriteReply;
    }
};

// After the refusal the port takes the next good reply: it stays usable.
TEST_P(LanPortRefusedReplyTest, IsRefusedAndThePortStaysUsable)
{
    const SRefusedReply& refused = GetParam();
    OpenAt(refused.host);
    peer->QueueReply(refused.frame, refused.delivery);
    peer->QueueReply(GoodReplyFor(refused.exchange));
    // A vendor read makes its own connection. Bulk exchanges fail without a level, and that would
    // look like a refused reply.
    const bool locked = refused.exchange != EExchange::VendorRead;
    if (locked) {
        ASSERT_TRUE(port->Lock(kTimeout));
    }
    EXPECT_FALSE(Succeeds(refused.exchange));
    // Tells a reply that breaks the frame rules from a sound one in which the machine declines.
    EXPECT_EQ(port->GetLastFailureCause(), refused.cause);
    if (locked) {
        // A reply split in two leaves its rest on the connection: the next exchange gets a new one.
        port->Unlock();
        ASSERT_TRUE(port->Lock(kTimeout));
    }
    EXPECT_TRUE(Succeeds(refused.exchange));
    // A success clears the cause that the refusal left.
    EXPECT_EQ(port->GetLastFailureCause(), FailureCause::kNone);
    if (locked) {
        port->Unlock();
    }
    // One request for the refused reply and one for the good one: a bad reply is not asked for
    // again by the port.
    EXPECT_THAT(peer->GetRequests(), SizeIs(2));
}

const CScriptedLanPeer::EDelivery kSplit = CScriptedLanPeer::EDelivery::Split;
// Needed by name where a row sets its own cause, since the delivery comes before it in the struct.
const CScriptedLanPeer::EDelivery kWhole = CScriptedLanPeer::EDelivery::Whole;

// The good status reply has the length 12: kind, 2 code, status and 8 data. The rows with 13 and
// 11 are off by one either way, with the checksum made right again, so it is the length that gives
// them away.
INSTANTIATE_TEST_SUITE_P(
    Replies, LanPortRefusedReplyTest,
    ::testing::Values(
        SRefusedReply{"ChecksumOffByOne", 50, EExchange::VendorRead, WithChecksumOffByOne(kGoodStatusReply)},
        SRefusedReply{"LengthFieldTooLong", 51, EExchange::VendorRead, WithByte(kGoodStatusReply, 2, 13)},
        SRefusedReply{"LengthFieldTooShort", 52, EExchange::VendorRead, WithByte(kGoodStatusReply, 2, 11)},
        SRefusedReply{"SplitInTwo", 53, EExchange::VendorRead, kGoodStatusReply, kSplit},
        SRefusedReply{"OtherCode", 54, EExchange::VendorRead, LanVendorReply(kRequestByteOrder, 0, kStatus)},
        SRefusedReply{"OtherKind", 55, EExchange::VendorRead, WithByte(kGoodStatusReply, 3, kLanKindBulkRead)},
        // A whole reply whose status says the machine did not do it.
        SRefusedReply{"RefusedStatus", 56, EExchange::VendorRead, LanVendorReply(kRequestStatus, 1, kStatus), kWhole,
                      FailureCause::kOther},
        SRefusedReply{"KindOnly", 57, EExchange::VendorRead, LanKindReply(kLanKindVendor)},
        SRefusedReply{"CodeWithoutStatus", 58, EExchange::VendorRead, LanKindReply(kLanKindVendor, {0x00, 0x01})},
        SRefusedReply{"EmptyFrame", 59, EExchange::VendorRead, BuildLanFrame({})},
        SRefusedReply{"ThreeBytes", 60, EExchange::VendorRead, Bytes{0x03, 0x00, 0x00}},
        SRefusedReply{"BulkReadEmptyFrame", 61, EExchange::BulkRead, BuildLanFrame({})},
        // A valid frame without payload whose checksum byte reads like the bulk-read kind.
        SRefusedReply{"BulkReadEmptyFrameEndingInItsKind", 68, EExchange::BulkRead, Bytes{0xFE, 0x00, 0x00, 0x01}},
        SRefusedReply{"BulkReadOtherKind", 62, EExchange::BulkRead, LanKindReply(kLanKindBulkWrite, {0x41})},
        SRefusedReply{"BulkReadChecksumOffByOne", 63, EExchange::BulkRead, WithChecksumOffByOne(kGoodBulkReadReply)},
        SRefusedReply{"BulkReadSplitInTwo", 64, EExchange::BulkRead, kGoodBulkReadReply, kSplit},
        SRefusedReply{"BulkWriteAckWithData", 65, EExchange::BulkWrite, LanKindReply(kLanKindBulkWrite, {0x00})},
        SRefusedReply{"BulkWriteAckOtherKind", 66, EExchange::BulkWrite, LanKindReply(kLanKindBulkRead)},
        SRefusedReply{"BulkWriteEmptyFrame", 67, EExchange::BulkWrite, BuildLanFrame({})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files on the data port ----

// A source that fails to read after its first piece.
class CFailingFile final : public CFile {
public:
    // Fills the whole buffer on the first call and fails from the second on, so the error comes
    // after the file has begun.
    int Read(void* buffer, int count) override
    {
        if (m_bRead) {
            return -1;
        }
        m_bRead = true;
        std::memset(buffer, 0x5A, static_cast<std::size_t>(count));
        return count;
    }
    std::wstring GetFilePath() const override { return {}; }

private:
    bool m_bRead = false;
};

TEST_F(LanPortTest, AnEmptyFileIsAConnectionThatCarriesNothing)
{
    // The port is not opened in this case: SendFile needs the address alone and makes no control
    // connection.
    UsePeerAt(70);
    CMemFile empty;
    EXPECT_TRUE(port->SendFile(empty, L"ignored"));

    // Even without a byte to send, the data connection is made and ended in order, and it is all
    // the peer sees of an empty file.
    ASSERT_TRUE(peer->WaitForEndedDataConnections(1));
    const auto connections = peer->GetDataConnections();
    ASSERT_THAT(connections, SizeIs(1));
    EXPECT_THAT(connections[0].received, IsEmpty());
    EXPECT_EQ(connections[0].ending, ELanPeerEnding::Orderly);
    EXPECT_THAT(peer->GetControlConnections(), IsEmpty());
}

TEST_F(LanPortTest, AFileArrivesFromItsCurrentPositionByteForByteOnAConnectionOfItsOwn)
{
    UsePeerAt(71);
    const Bytes data = Pattern(100000);
    CMemFile file;
    ASSERT_TRUE(file.Write(data.data(), data.size()));
    file.SeekToBegin();
    std::uint8_t skipped[10];
    // Moves the position to 10, so the peer must receive the last 99990 of the 100000 bytes.
    ASSERT_EQ(file.Read(skipped, sizeof skipped), 10);

    EXPECT_TRUE(port->SendFile(file, nullptr));
    ASSERT_TRUE(peer->WaitForEndedDataConnections(1));
    const auto connections = peer->GetDataConnections();
    ASSERT_THAT(connections, SizeIs(1));
    EXPECT_EQ(connections[0].received, Bytes(data.begin() + 10, data.end()));
    EXPECT_EQ(connections[0].ending, ELanPeerEnding::Orderly);
}

TEST_F(LanPortTest, ASourceThatCannotBeReadOrADataPortThatRefusesFailsTheFile)
{
    UsePeerAt(72);
    CFailingFile failing;
    EXPECT_FALSE(port->SendFile(failing, nullptr));
    // The connection was already made when the source failed; it has to be ended all the same.
    ASSERT_TRUE(peer->WaitForEndedDataConnections(1));

    CLANOneShotRemoteControlPort nowhere(kTimeout, peer->GetControlPort(), peer->GetDataPort());
    // Nothing listens on this address, though the port numbers are those of the peer on the other
    // one.
    nowhere.SetAddress(Utf8ToWide(LoopbackAddress(73)));
    // An empty file has nothing that could fail to be read, so the failure can come only from the
    // connection.
    CMemFile empty;
    EXPECT_FALSE(nowhere.SendFile(empty, nullptr));
}

// ---- Addresses that lead nowhere ----

TEST_F(LanPortTest, AnAddressThatRefusesOrDoesNotResolveFailsAndThePortStaysUsable)
{
    OpenAt(74);
    // A label longer than 63 characters is refused before any name server is asked.
    const std::vector<std::string> nowhere = {LoopbackAddress(75), "", std::string(70, 'a') + ".invalid"};
    std::uint8_t buffer[8];
    for (const std::string& address : nowhere) {
        // Adds the address to the message of a failed check, as the loop runs the same checks for
        // three of them.
        SCOPED_TRACE(address);
        port->SetAddress(Utf8ToWide(address));
        EXPECT_EQ(port->VendorRead(kRequestStatus, buffer, 8), -1);
        // The access lock is free, so it is the connection that fails. The level must not stay
        // half taken, which the check of the lock below shows.
        EXPECT_FALSE(port->Lock(kTimeout));
        EXPECT_FALSE(port->EnsureConnected());
        // Asked under the first address: the port's lock keeps the name from its Open, whatever
        // the address is now.
        EXPECT_TRUE(LockIsFree(m_strAddress));

        // The port above is already open, so opening an address that leads nowhere needs another
        // one.
        CLANOneShotRemoteControlPort unopened(kTimeout, peer->GetControlPort(), peer->GetDataPort());
        unopened.SetAddress(Utf8ToWide(address));
        // Open may create a lock file named after this address, so it is listed for removal.
        UseAddress(address);
        EXPECT_FALSE(unopened.Open());
        EXPECT_EQ(unopened.GetLastFailureCause(), FailureCause::kNoDevice);
    }

    port->SetAddress(Utf8ToWide(m_strAddress));
    // One reply is enough: none of the failed attempts reached this peer.
    peer->QueueReply(kGoodStatusReply);
    EXPECT_EQ(port->VendorRead(kRequestStatus, buffer, 8), 8);
}

TEST_F(LanPortTest, AHostNameResolvesToItsFirstIpv4Address)
{
    m_strAddress = "127.0.0.1";
    // The lock is named after the text given to the port, so the file to remove belongs to the
    // host name and not to the number.
    UseAddress("localhost");
    // Set up by hand because UsePeerAt would give peer and port the same text. The peer listens on
    // the IPv4 loopback address, which the name must resolve to.
    peer.emplace(m_strAddress);
    ASSERT_TRUE(peer->IsListening());
    port.emplace(kTimeout, peer->GetControlPort(), peer->GetDataPort());
    port->SetAddress(L"localhost");
    EXPECT_TRUE(port->Open());
    EXPECT_THAT(peer->GetControlConnections(), SizeIs(1));
}

// ---- Asking whether the machine answers ----

TEST_F(LanPortTest, IsConnectedIsAStatusReadOfExactlyEightBytes)
{
    OpenAt(80);
    peer->QueueReply(kGoodStatusReply);
    EXPECT_TRUE(port->IsConnected());
    peer->QueueReply(LanVendorReply(kRequestStatus, kLanStatusDone, Pattern(7)));
    EXPECT_FALSE(port->IsConnected());
    // The read asks for 8 bytes and copies no more, so a ninth in the reply does no harm, while
    // the 7 above are too few.
    peer->QueueReply(LanVendorReply(kRequestStatus, kLanStatusDone, Pattern(9)));
    EXPECT_TRUE(port->IsConnected());
}

TEST_F(LanPortTest, EnsureConnectedMakesAFreshConnectionOnlyInsideALevel)
{
    OpenAt(81);
    const Bytes refused = LanVendorReply(kRequestStatus, 1, kStatus);
    peer->QueueReply(kGoodStatusReply);
    EXPECT_TRUE(port->EnsureConnected());
    peer->QueueReply(refused);
    // Outside a level the answer is that of the status read itself: there is no connection to
    // replace.
    EXPECT_FALSE(port->EnsureConnected());
    // Open's connection and one for each of the two calls; the refusal led to no further attempt.
    EXPECT_EQ(ControlConnectionCount(), 3u);

    ASSERT_TRUE(port->Lock(kTimeout));
    // Lock connects at once, before a request is made: this is the connection with index 3.
    ASSERT_TRUE(peer->WaitForControlConnections(4));
    peer->QueueReply(refused);
    // The status read on connection 3 is refused, so the port drops it and connects anew. That new
    // connection is enough for true, although the machine has not yet answered on it.
    EXPECT_TRUE(port->EnsureConnected());
    ASSERT_TRUE(peer->WaitForControlConnections(5));
    peer->QueueReply(kGoodStatusReply);
    EXPECT_TRUE(port->IsConnected());
    port->Unlock();

    ASSERT_TRUE(peer->WaitForEndedControlConnections(5));
    const auto connections = peer->GetControlConnections();
    ASSERT_THAT(connections, SizeIs(5));
    EXPECT_THAT(connections[3].requests, SizeIs(1));
    // The one request here is that of IsConnected: EnsureConnected did not repeat its status read
    // on the fresh connection.
    EXPECT_THAT(connections[4].requests, SizeIs(1));
    EXPECT_EQ(connections[4].ending, ELanPeerEnding::Orderly);
}

} // namespace
