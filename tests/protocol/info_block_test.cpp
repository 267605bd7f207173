/*
 * Drives the controller's reads of the information block and of the device identity with replies
 * queued on a scripted port. Replies have to be queued before the call that consumes them;
 * afterwards the tests look at the result, the recorded requests and the fake clock. InfoBlock
 * builds both the bytes the machine sends and, in little-endian form, the block expected back. The
 * identity tests share a fixture that queues a successful status for the command that precedes the
 * bulk reads.
 */
#include <gmock/gmock.h>

#include "tests/protocol/controller_fixture.h"

using ::testing::ElementsAreArray;

namespace {

// A 56-byte information block as the machine sends it: every multi-byte field in its own order.
Bytes InfoBlock(bool bigEndian, std::uint32_t word1)
{
    // The fields add up to the full length: 4 + 4 + 6 * 4 + 4 + 2 + 18 = 56.
    Bytes block;
    auto put = [&](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            // For 0x5566 in two bytes the big-endian shifts are 8 and 0, giving 55 66; the
            // little-endian ones are 0 and 8, giving 66 55.
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            block.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    put(0x11223344, 4);
    put(word1, 4);
    // Each word differs from the others, so a field left uncorrected or moved shows up in the
    // comparison.
    for (std::uint32_t i = 0; i < 6; ++i) {
        put(0xA0B0C0D0 + i, 4);
    }
    put(0x01020304, 4);
    put(0x5566, 2);
    // Single bytes have no order and are the same in both forms.
    for (int i = 0; i < 18; ++i) {
        block.push_back(static_cast<std::uint8_t>(i));
    }
    return block;
}

TEST_F(ControllerTest, MovingInfoBlockComesOutInHostOrderInBothByteOrders)
{
    // Little-endian is the host's order here, so this one block is expected whichever order the
    // machine uses.
    const Bytes expected = InfoBlock(false, 0x00000001);
    for (bool swapped : {false, true}) {
        OpenWithByteOrder(swapped);
        port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(InfoBlock(swapped, 0x00000001)));
        std::uint8_t block[64] = {};

        // The result is the number of bytes received, not the size of the buffer offered.
        EXPECT_EQ(controller.ReadMovingInfoBlock(block, sizeof block), 56);

        // OpenWithByteOrder has cleared the probe from the record, so entry 0 is the block's own
        // request, which asks for the full buffer.
        EXPECT_EQ(port.Requests().at(0).length, 64);
        EXPECT_THAT(Bytes(block, block + 56), ElementsAreArray(expected)) << swapped;
    }
}

TEST_F(ControllerTest, ShortInfoBlockCorrectsOnlyItsFirstTwoWords)
{
    OpenWithByteOrder(true);
    Bytes sent = InfoBlock(true, 0x00000001);
    // Forty bytes still contain all the multi-byte fields, which end at byte 38, yet those after
    // the second word are expected in the machine's order.
    sent.resize(40);
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(sent));
    std::uint8_t block[64] = {};

    EXPECT_EQ(controller.ReadMovingInfoBlock(block, sizeof block), 40);

    Bytes expected = sent;
    std::reverse(expected.begin(), expected.begin() + 4);
    std::reverse(expected.begin() + 4, expected.begin() + 8);
    EXPECT_THAT(Bytes(block, block + 40), ElementsAreArray(expected));
}

TEST_F(ControllerTest, InfoBlockWithoutTheLockIsNotRead)
{
    port.SetLockAvailable(false);
    std::uint8_t block[64];
    // The missing lock is reported as -1 before anything is sent to the port.
    EXPECT_EQ(controller.ReadInfoBlock(block, sizeof block), -1);
    EXPECT_TRUE(port.Requests().empty());
}

TEST_F(ControllerTest, SettledInfoBlockIsReadAgainWhileTheMachineSettles)
{
    // With a big-endian machine the second word needs correcting before it can be judged: its raw
    // bytes 00 00 00 04 would read as 0x04000000 on the host.
    OpenWithByteOrder(true);
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(InfoBlock(true, 0x04)));
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(InfoBlock(true, 0x04)));
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(InfoBlock(true, 0x04)));
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(InfoBlock(true, 0x03)));
    std::uint8_t block[64] = {};

    EXPECT_EQ(controller.WaitInfoBlock(block, sizeof block), 56);
    // Three replies with 0x04 are passed over and the fourth, with 0x03, ends the wait.
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestInfoBlock), 4);
    EXPECT_THAT(Bytes(block, block + 56), ElementsAreArray(InfoBlock(false, 0x03)));
}

TEST_F(ControllerTest, SettledInfoBlockFails)
{
    std::uint8_t block[64];
    const std::uint32_t start = clock.GetTickCount();
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(InfoBlock(false, 0x04)));
    EXPECT_EQ(controller.WaitInfoBlock(block, sizeof block), -1) << "settling for more than a second";
    // The wait has to go past 1000 ms, but by no more than 10 ms.
    EXPECT_GT(clock.GetTickCount() - start, 1000u);
    EXPECT_LE(clock.GetTickCount() - start, 1010u);

    // A second word of 0 does not count as settling, so it is the length of 40 instead of 56 that
    // makes this fail.
    Bytes shortBlock = InfoBlock(false, 0);
    shortBlock.resize(40);
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data(shortBlock));
    EXPECT_EQ(controller.WaitInfoBlock(block, sizeof block), -1) << "settled but incomplete";

    // Drops the requests of the two waits above, so that the count at the end covers the last wait
    // alone.
    port.ClearCalls();
    // The second word occupies bytes 4 to 7, so seven bytes do not complete it. The wait fails
    // after this one read instead of trying again.
    port.PlayVendorRead(kRequestInfoBlock, PortReply::Data({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(controller.WaitInfoBlock(block, sizeof block), -1) << "shorter than two words";
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestInfoBlock), 1);
}

// The identity command completes at once unless a test says otherwise.
class DeviceIdTest : public ControllerTest {
protected:
    // A status without flags lets the command's completion wait succeed.
    void SetUp() override { port.PlayStatus(0, 0); }
};

TEST_F(DeviceIdTest, TextIsCollectedAcrossChunksAndEmptyReads)
{
    port.PlayBulkRead(PortReply::Data({'A', 'B'}));
    // An empty read means that nothing has come yet; collecting goes on until the NUL arrives.
    port.PlayBulkRead(PortReply::Data({}));
    port.PlayBulkRead(PortReply::Data({'C', 0}));
    std::wstring id;

    ASSERT_TRUE(controller.GetDeviceId(id));

    EXPECT_EQ(id, L"ABC");
    const auto requests = port.Requests();
    EXPECT_EQ(requests.at(0).request, kRequestDeviceId);
    EXPECT_EQ(requests.at(1).request, kRequestStatus);  // the completion wait before the bulk reads
    EXPECT_EQ(requests.at(2).length, 2048);
    // The lock is taken a second time while already held; the fixture's TearDown checks that both
    // levels are given back.
    EXPECT_EQ(port.MaxLockLevel(), 2);
}

TEST_F(DeviceIdTest, TextEndsAtItsFirstNul)
{
    // Neither the X behind the NUL nor the Y queued after it may reach the text.
    port.PlayBulkRead(PortReply::Data({'M', 'F', 'G', 0, 'X'}));
    port.PlayBulkRead(PortReply::Data({'Y', 0}));
    std::wstring id;

    ASSERT_TRUE(controller.GetDeviceId(id));
    EXPECT_EQ(id, L"MFG");
}

TEST_F(DeviceIdTest, ReplyOfExactly2048BytesIsAccepted)
{
    Bytes first(2000, 'x');
    Bytes second(48, 'y');
    // The terminator is byte 2048 itself, the last that fits, which leaves 2047 characters.
    second.back() = 0;
    port.PlayBulkRead(PortReply::Data(first));
    port.PlayBulkRead(PortReply::Data(second));
    std::wstring id;

    ASSERT_TRUE(controller.GetDeviceId(id));
    EXPECT_EQ(id.size(), 2047u);
}

TEST_F(DeviceIdTest, Failures)
{
    // The second row fills all 2048 bytes without a NUL, so its terminator comes one byte too
    // late. The third reports 4096 bytes, more than the 2048 asked for, and that count must not be
    // believed.
    const struct {
        const char* name;
        std::vector<PortReply> bulkReads;
    } cases[] = {
        {"bulk read fails", {PortReply::Data({'A'}), PortReply::Failure()}},
        {"reply runs past 2048 bytes", {PortReply::Data(Bytes(2048, 'x')), PortReply::Data({0})}},
        {"port claims more than it was asked", {PortReply{4096, Bytes(10, 0)}}},
        {"nothing ever arrives", {}},
    };
    for (const auto& c : cases) {
        for (const PortReply& reply : c.bulkReads) {
            port.PlayBulkRead(reply);
        }
        // A failed call must leave the caller's string alone, even after part of the text has
        // arrived.
        std::wstring id = L"unchanged";
        EXPECT_FALSE(controller.GetDeviceId(id)) << c.name;
        EXPECT_EQ(id, L"unchanged") << c.name;
    }
}

TEST_F(DeviceIdTest, EmptyReadsAreRetriedForTheLengthOfACommandWait)
{
    const std::uint32_t start = clock.GetTickCount();
    std::wstring id;
    EXPECT_FALSE(controller.GetDeviceId(id));
    // No bulk reply is queued, so each read comes back empty. A thousand reads have 999 gaps
    // between them, which at 10 ms each make the 9990 ms below.
    EXPECT_EQ(CountRequests(PortOp::BulkRead, 0), 1000);
    EXPECT_GE(clock.GetTickCount() - start, 9990u);
}

TEST_F(DeviceIdTest, NoWaitWhenTheCommandIsRefused)
{
    // The port refuses the command itself, so there is no completion to wait for and no status
    // request may follow.
    port.PlayVendorWrite(kRequestDeviceId, false);
    std::wstring id;
    EXPECT_FALSE(controller.GetDeviceId(id));
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), 0);
}

TEST_F(ControllerTest, NoBulkReadWhenTheIdentityCommandFails)
{
    // Uses the plain fixture because DeviceIdTest would already have queued a successful status.
    // The command is accepted here, but its status reports failure, which must stop the call
    // before the bulk channel is read.
    port.PlayStatus(0, kFlagCommandFailed);
    std::wstring id;
    EXPECT_FALSE(controller.GetDeviceId(id));
    EXPECT_EQ(CountRequests(PortOp::BulkRead, 0), 0);
}

} // namespace
