/*
 * Checks the controller over a scripted port that plays prepared replies and records the calls
 * made on it, so a case can judge both the result and the exact traffic. A case scripts its
 * replies, calls the controller, then reads the recorded calls in order. Status replies are played
 * in sequence and the last one repeats, which lets a single status feed a long wait or several
 * queries. The byte order learned at open stays in the controller and governs how later numbers
 * are read and sent.
 */
#include <gmock/gmock.h>

#include "platform/message.h"
#include "tests/protocol/controller_fixture.h"
#include "tests/support/thread_locale.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The reply's first two bytes are the answer, low byte first. Its last two are a mark for the byte
// order: 34 12 means no swapping, 12 34 means swapping.
struct ProbeCase {
    const char* name;
    Bytes reply;
    bool opens;
    bool swapsBytes;
};

class ProbeTest : public ControllerTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, OpenAcceptsOnlyAnswerOneAndLearnsTheByteOrder)
{
    port.PlayVendorRead(kRequestByteOrder, PortReply::Data(GetParam().reply));

    EXPECT_EQ(controller.OpenPort(), GetParam().opens);
    EXPECT_EQ(controller.IsSwappingBytes(), GetParam().swapsBytes);
    EXPECT_EQ(port.IsOpen(), GetParam().opens);
    const auto requests = port.Requests();
    // The probe is the second request of an open; this lower bound makes index 1 valid.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1].op, PortOp::VendorRead);
    EXPECT_EQ(requests[1].request, kRequestByteOrder);
    EXPECT_EQ(requests[1].length, 4);
}

// ShortReply carries the right answer but one byte too few, so it is refused whole. The names
// become test name suffixes, which must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Replies, ProbeTest,
    ::testing::Values(ProbeCase{"LittleEndian", {1, 0, 0x34, 0x12}, true, false},
                      ProbeCase{"BigEndian", {1, 0, 0x12, 0x34}, true, true},
                      ProbeCase{"AnswerTwo", {2, 0, 0x34, 0x12}, false, false},
                      ProbeCase{"AnswerOneHighByteFirst", {0, 1, 0x34, 0x12}, false, false},
                      ProbeCase{"ShortReply", {1, 0, 0x12}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ProbeWithoutTheLockAsksNothingAndKeepsTheByteOrder)
{
    // Opened swapping, so that a probe which fell back to the unswapped order would show.
    OpenWithByteOrder(true);
    port.SetLockAvailable(false);

    EXPECT_EQ(controller.ProbeByteOrder(), 0xFFFF);
    EXPECT_TRUE(controller.IsSwappingBytes());
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestByteOrder), 0);
    // A lock that was not obtained must not be released.
    EXPECT_EQ(CountRequests(PortOp::Unlock, 0), 0);
    EXPECT_EQ(port.Calls().at(0).length, 10000);  // the lock timeout asked for
}

TEST_F(ControllerTest, FailedProbeReplyKeepsTheByteOrderOfTheLastOpen)
{
    OpenWithByteOrder(true);
    port.PlayVendorRead(kRequestByteOrder, PortReply::Failure());

    EXPECT_EQ(controller.ProbeByteOrder(), 0xFFFF);
    EXPECT_TRUE(controller.IsSwappingBytes());
}

TEST_F(ControllerTest, StatusIsReadInTheMachinesByteOrder)
{
    OpenWithByteOrder(false);
    port.PlayStatus(0x81020100, 0x05000040);
    RemoteStatus status = controller.ReadStatus();
    EXPECT_EQ(status.state, 0x81020100u);
    EXPECT_EQ(status.flags, 0x05000040u);

    OpenWithByteOrder(true);
    // The same numbers are laid out in the other byte order here, so equal results show that the
    // controller swapped them back.
    port.PlayStatus(0x81020100, 0x05000040, true);
    status = controller.ReadStatus();
    EXPECT_EQ(status.state, 0x81020100u);
    EXPECT_EQ(status.flags, 0x05000040u);
}

TEST_F(ControllerTest, StatusOfAnyOtherLengthOrWithoutTheLockIsNoStatus)
{
    // A status is eight bytes, two 32-bit numbers. Seven are refused whole, so both numbers read
    // as kNoStatus and not as zero.
    port.PlayVendorRead(kRequestStatus, PortReply::Data({0, 0, 0, 0, 0, 0, 0}));
    RemoteStatus status = controller.ReadStatus();
    EXPECT_EQ(status.state, kNoStatus);
    EXPECT_EQ(status.flags, kNoStatus);

    port.ClearCalls();
    port.SetLockAvailable(false);
    status = controller.ReadStatus();
    EXPECT_EQ(status.state, kNoStatus);
    EXPECT_TRUE(port.Requests().empty());
}

TEST_F(ControllerTest, QueryFetchesTheSmallerOfWantedAndReadyBytes)
{
    // The top byte of the flags counts the ready bytes. The first status announces none, so the
    // wait reads again; the second announces 5. With 16 wanted, the fetch asks for min(16, 5) = 5,
    // and the result is the 3 bytes that really arrived. That makes four requests: the write, two
    // status reads and the reply.
    port.PlayStatus(0, 0);
    port.PlayStatus(0, 0x05000000);
    port.PlayVendorRead(kRequestReply, PortReply::Data({1, 2, 3}));
    std::uint8_t buffer[16] = {};

    EXPECT_EQ(controller.Query(0x123, buffer, sizeof buffer), 3);

    const auto requests = port.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].op, PortOp::VendorWrite);
    EXPECT_EQ(requests[0].request, 0x123);
    EXPECT_EQ(requests[0].length, 0);
    EXPECT_EQ(requests[3].request, kRequestReply);
    EXPECT_EQ(requests[3].length, 5);
    EXPECT_EQ(port.MaxLockLevel(), 1);  // the reply wait reads the status under the query's level
    EXPECT_THAT(Bytes(buffer, buffer + 3), ElementsAre(1, 2, 3));
}

TEST_F(ControllerTest, QueryForNoBytesFetchesNothing)
{
    // Five bytes are ready but none are wanted, so the smaller count is 0. That is a success with
    // nothing to fetch, not the -1 of a failure.
    port.PlayStatus(0, 0x05000000);
    std::uint8_t buffer[1];

    EXPECT_EQ(controller.Query(0x123, buffer, 0), 0);
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestReply), 0);
}

TEST_F(ControllerTest, QueryFailsWithoutLockWriteOrReply)
{
    std::uint8_t buffer[8];
    port.SetLockAvailable(false);
    EXPECT_EQ(controller.Query(0x123, buffer, 8), -1);
    EXPECT_TRUE(port.Requests().empty());

    port.SetLockAvailable(true);
    // A refused write ends the query before its reply wait, hence no status read.
    port.PlayVendorWrite(0x123, false);
    EXPECT_EQ(controller.Query(0x123, buffer, 8), -1);
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), 0);

    EXPECT_EQ(controller.Query(0x123, buffer, -1), -1);
}

TEST_F(ControllerTest, ReplyWaitEndsAtOnceOnFailureFlagOrUnreadableStatus)
{
    // Ready bytes are announced in both, and must not be fetched.
    const Bytes statuses[] = {StatusBytes(0, kFlagCommandFailed | 0x05000000), {0, 0, 0, 0, 0, 0, 5}};
    for (const Bytes& status : statuses) {
        port.ClearCalls();
        port.PlayVendorRead(kRequestStatus, PortReply::Data(status));
        std::uint8_t buffer[8];

        EXPECT_EQ(controller.Query(0x123, buffer, 8), -1);
        // A single read shows that the wait did not poll again.
        EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), 1);
        EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestReply), 0);
    }
}

TEST_F(ControllerTest, ReplyWaitGivesUpAfterThreeSeconds)
{
    // This one status repeats with no ready bytes, so the time limit is what ends the wait.
    port.PlayStatus(0, 0);
    std::uint8_t buffer[8];
    const std::uint32_t start = clock.GetTickCount();

    EXPECT_EQ(controller.Query(0x123, buffer, 8), -1);

    const std::uint32_t waited = clock.GetTickCount() - start;
    // Reads are 10 ms apart, so the one at 2995 ms is the last within the limit. The next step
    // takes the clock past 3000, and the upper bound allows for that one step.
    EXPECT_GT(waited, 3000u);
    EXPECT_LE(waited, 3010u);
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), 300);  // at 5, 15, ..., 2995 ms
}

TEST_F(ControllerTest, CommandWaitsForTheRunningBitUnderANestedLevel)
{
    // Two statuses with the running bit and one without it make three reads. The wait takes the
    // lock again inside the command's own lock, hence level 2, where a query's reply wait stays at
    // level 1.
    port.PlayStatus(0, kFlagCommandRunning);
    port.PlayStatus(0, kFlagCommandRunning);
    port.PlayStatus(0, 0);
    const std::uint8_t data[] = {9, 8};

    EXPECT_TRUE(controller.SendCommand(0x2A0, data, 2));

    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), 3);
    EXPECT_EQ(port.MaxLockLevel(), 2);
    EXPECT_THAT(port.Requests().at(0).bytes, ElementsAre(9, 8));
}

// An expected count of 1 means that the first status already decides the failure. A higher count
// means that the wait must run into its time limit, and it also turns on the clock check.
struct CommandWaitCase {
    const char* name;
    Bytes status;
    int expectedStatusReads;
};

class CommandWaitFailureTest : public ControllerTest, public ::testing::WithParamInterface<CommandWaitCase> {};

TEST_P(CommandWaitFailureTest, CommandFails)
{
    port.PlayVendorRead(kRequestStatus, PortReply::Data(GetParam().status));
    const std::uint32_t start = clock.GetTickCount();

    EXPECT_FALSE(controller.SendCommand(0x2A0, nullptr, 0));

    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), GetParam().expectedStatusReads);
    if (GetParam().expectedStatusReads > 1) {
        EXPECT_GT(clock.GetTickCount() - start, 10000u);
        EXPECT_LE(clock.GetTickCount() - start, 10010u);
    }
}

// NoStatus is a full eight bytes whose state happens to equal kNoStatus, while SevenByteStatus
// fails by its length; both end the wait at once. The running bit that stays set is polled every
// 10 ms, so 10000 ms give 1000 reads.
INSTANTIATE_TEST_SUITE_P(Statuses, CommandWaitFailureTest,
    ::testing::Values(CommandWaitCase{"FailedFlag", StatusBytes(0, kFlagCommandFailed), 1},
                      CommandWaitCase{"NoStatus", StatusBytes(kNoStatus, 0), 1},
                      CommandWaitCase{"SevenByteStatus", {0, 0, 0, 0, 0, 0, 0}, 1},
                      CommandWaitCase{"RunningForTenSeconds", StatusBytes(0, kFlagCommandRunning), 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, RefusedCommandIsNotWaitedFor)
{
    port.PlayVendorWrite(0x2A0, false);
    EXPECT_FALSE(controller.SendCommand(0x2A0, nullptr, 0));
    EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), 0);
}

TEST_F(ControllerTest, VersionTextIndexSelectsTheRequest)
{
    // The request is 257 plus the index: 0 gives 257 and 254 gives 511. Index 255 would give 512
    // and is refused, as is a negative one. The cases sit on both sides of each limit.
    const struct {
        int index;
        int request;  // 0: nothing is sent
    } cases[] = {{0, 257}, {1, 258}, {254, 511}, {255, 0}, {-1, 0}};
    port.PlayStatus(0, 0x04000000);
    port.PlayVendorRead(kRequestReply, PortReply::Data({'V', '3', '1', '0'}));

    for (const auto& c : cases) {
        port.ClearCalls();
        std::wstring text = L"unchanged";
        EXPECT_EQ(controller.GetVersionText(c.index, text), c.request != 0) << c.index;
        if (c.request == 0) {
            // The recorded calls include those for the lock, so a bad index is refused before the
            // lock is asked for.
            EXPECT_TRUE(port.Calls().empty()) << c.index;
            EXPECT_EQ(text, L"unchanged");
        } else {
            EXPECT_EQ(port.Requests().at(0).request, c.request) << c.index;
            EXPECT_EQ(text, L"V310");
        }
    }
}

TEST_F(ControllerTest, TextRepliesAreDecodedInTheThreadsLocale)
{
    const CThreadLocale eucJp("ja_JP.EUC-JP");
    ASSERT_TRUE(eucJp.IsValid()) << "the test command generates ja_JP.EUC-JP";
    // "V200 機械" in EUC-JP, then the rest of the 255 ready bytes as NULs.
    Bytes reply = {'V', '2', '0', '0', ' ', 0xB5, 0xA1, 0xB3, 0xA3};
    // The flags' top byte 0xFF announces 255 bytes, the largest count it can hold. The text must
    // end at the first NUL: nine bytes become seven characters, since each of the two kanji takes
    // two bytes. Without that cut the string would carry the padding and compare unequal.
    reply.resize(255, 0);
    port.PlayStatus(0, 0xFF000000);
    port.PlayVendorRead(kRequestReply, PortReply::Data(reply));

    std::wstring text;
    ASSERT_TRUE(controller.QueryText(258, text));
    EXPECT_EQ(text, L"V200 \u6A5F\u68B0");
    EXPECT_EQ(port.Requests().back().length, 255);
}

TEST_F(ControllerTest, EmptyTextReplyIsAFailure)
{
    // One byte is announced but none arrives. The caller's text must survive this, so it is
    // assigned after a successful reply and not before.
    port.PlayStatus(0, 0x01000000);
    port.PlayVendorRead(kRequestReply, PortReply::Data({}));
    std::wstring text = L"unchanged";
    EXPECT_FALSE(controller.QueryText(257, text));
    EXPECT_EQ(text, L"unchanged");
}

TEST_F(ControllerTest, ErrorNumbersFollowTheByteOrder)
{
    for (bool swapped : {false, true}) {
        OpenWithByteOrder(swapped);
        // The status must follow the controller's order too. Left unswapped, 0x04000000 would be
        // read as 0x00000004 by a swapping controller, whose top byte announces nothing, and the
        // query would wait in vain.
        port.PlayStatus(0, 0x04000000, swapped);
        port.PlayVendorRead(kRequestReply, PortReply::Data({0x12, 0x34, 0x56, 0x78}));
        std::uint16_t first = 0, second = 0;

        ASSERT_TRUE(controller.ReadErrorCode(first, second));

        EXPECT_EQ(port.Requests().at(0).request, kRequestErrorCode);
        EXPECT_EQ(first, swapped ? 0x1234 : 0x3412);
        EXPECT_EQ(second, swapped ? 0x5678 : 0x7856);
    }
}

TEST_F(ControllerTest, ShortErrorReplyLeavesTheNumbersUnchanged)
{
    // Two 16-bit numbers need four bytes. With three, the first number would be complete, yet
    // neither output is touched.
    port.PlayStatus(0, 0x03000000);
    port.PlayVendorRead(kRequestReply, PortReply::Data({1, 2, 3}));
    std::uint16_t first = 0xAAAA, second = 0xBBBB;

    EXPECT_FALSE(controller.ReadErrorCode(first, second));
    EXPECT_EQ(first, 0xAAAA);
    EXPECT_EQ(second, 0xBBBB);
}

TEST_F(ControllerTest, ContinueImageUpdateSendsZeroThenTheValueInTheMachinesOrder)
{
    const struct {
        bool swapped;
        Bytes sent;
    } cases[] = {{false, {0, 0, 0, 0, 0x02, 0, 0, 0x80}}, {true, {0, 0, 0, 0, 0x80, 0, 0, 0x02}}};
    // The zero flags read the same in either byte order, so this one status completes the wait in
    // both rounds.
    port.PlayStatus(0x86000000, 0);
    for (const auto& c : cases) {
        OpenWithByteOrder(c.swapped);
        EXPECT_TRUE(controller.ContinueImageUpdate(0x80000002));
        const PortCall write = port.Requests().at(0);
        EXPECT_EQ(write.op, PortOp::VendorWrite);
        EXPECT_EQ(write.request, kRequestContinueImageUpdate);
        EXPECT_THAT(write.bytes, ElementsAreArray(c.sent));
        EXPECT_EQ(CountRequests(PortOp::VendorRead, kRequestStatus), 1);  // the completion wait
    }
}

TEST_F(ControllerTest, StartImageUpdateSendsTheUnitsLowByteWithoutLockOrWait)
{
    // The unit is cut to one byte: 0x301 is sent as 0x01. The call count of 1 covers the lock and
    // status reads as well, so a lock around the write would fail here.
    EXPECT_TRUE(controller.StartImageUpdate(0x301));
    ASSERT_EQ(port.Calls().size(), 1u);
    EXPECT_EQ(port.Calls()[0].request, kRequestStartImageUpdate);
    EXPECT_THAT(port.Calls()[0].bytes, ElementsAre(0x01));

    port.PlayVendorWrite(kRequestStartImageUpdate, false);
    EXPECT_FALSE(controller.StartImageUpdate(1));
}

TEST_F(ControllerTest, LastSendIsAskedAfterAndCancelledAtThePortWithoutALock)
{
    port.SetSendState(SendState::kPending);
    port.SetCancelResult(true);

    EXPECT_EQ(controller.GetLastSendState(), SendState::kPending);
    EXPECT_TRUE(controller.CancelLastSend());

    ASSERT_EQ(port.Calls().size(), 2u);
    EXPECT_EQ(port.Calls()[0].op, PortOp::SendState);
    EXPECT_EQ(port.Calls()[1].op, PortOp::CancelSend);
}

// The message callback captures nothing, so it leaves its text here for the test to read.
std::wstring g_lastMessage;

TEST_F(ControllerTest, ScratchBufferGrowsToTheNextStepAboveTheSize)
{
    // The size is the next multiple of 1024 strictly above the request: 8 and 1023 give 1024, but
    // 1024 itself gives 2048.
    EXPECT_TRUE(controller.ReserveBuffer(8));
    EXPECT_EQ(controller.GetBufferSize(), 1024);
    EXPECT_TRUE(controller.ReserveBuffer(1023));
    EXPECT_EQ(controller.GetBufferSize(), 1024);

    port.PlayStatus(0, 0);
    ASSERT_TRUE(controller.ContinueImageUpdate(0x12345678));  // leaves its 8 bytes in the buffer
    EXPECT_TRUE(controller.ReserveBuffer(1024));
    EXPECT_EQ(controller.GetBufferSize(), 2048);
    // Taken after the growth, because growing may move the buffer and leave an earlier pointer
    // stale. The eight bytes are the four zeros and the value, low byte first.
    const auto* kept = reinterpret_cast<const std::uint8_t*>(controller.GetBuffer());
    EXPECT_THAT(Bytes(kept, kept + 8),
                ElementsAre(0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12));
}

TEST_F(ControllerTest, ScratchBufferThatCannotGrowIsReportedAndKept)
{
    const MessageFunction previous = SetMessageFunction([](const std::wstring& text) { g_lastMessage = text; });
    g_lastMessage.clear();
    ASSERT_TRUE(controller.ReserveBuffer(100));
    const std::byte* buffer = controller.GetBuffer();

    // The next multiple of 1024 above INT_MAX is 2147483648, one more than a 32-bit int holds, so
    // this size cannot be met. The old buffer must stay in use, at the same address and size.
    EXPECT_FALSE(controller.ReserveBuffer(INT_MAX));

    SetMessageFunction(previous);
    EXPECT_FALSE(g_lastMessage.empty());
    EXPECT_EQ(controller.GetBufferSize(), 1024);
    EXPECT_EQ(controller.GetBuffer(), buffer);
}

TEST_F(ControllerTest, SetPortClosesTheCurrentPortEvenWhenItStays)
{
    CScriptedPort other;
    // SetPort returns the port that was current before the call. Passing the same port again still
    // closes it, so a caller cannot count on an open connection afterwards.
    EXPECT_EQ(controller.SetPort(&port), &port);
    EXPECT_EQ(port.Calls().back().op, PortOp::Close);

    EXPECT_EQ(controller.SetPort(&other), &port);
    EXPECT_EQ(controller.GetPortName(), other.GetName());
    EXPECT_EQ(CountRequests(PortOp::Close, 0), 2);
    // The new port is made current without being opened or closed.
    EXPECT_TRUE(other.Calls().empty());
}

} // namespace
