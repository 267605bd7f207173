// The installer's end of the simulator channel, stage by stage, against a scripted simulator end:
// the exact block fields of every stage, the short-packet rule, chunking, the hold bit, the side
// signals, the acknowledge limit and a simulator that writes nonsense into the block.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <unistd.h>

#include "simulation/usb_simulator_channel.h"
#include "tests/simulation/notice_recorder.h"
#include "tests/simulation/scripted_simulator.h"
#include "tests/support/bytes.h"
#include "tests/support/simulator_namespace.h"

namespace {

using ::testing::ElementsAre;

// The values count up from first and wrap after 255. Sequence(36, 64) therefore continues
// Sequence(64), so a payload split over several stages can be compared with one unbroken run.
Bytes Sequence(std::size_t count, std::uint8_t first = 0)
{
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The process id keeps test processes that run side by side from meeting in one simulator, and the
// test's name separates the tests within a process. Each char is widened by itself, which is right
// for plain ASCII such as test names.
std::wstring UniqueDeviceName(const char* what)
{
    return L"channel test " + std::to_wstring(getpid()) + L" " + std::wstring(what, what + std::strlen(what));
}

// Members are built in declaration order: the name first, then the simulator that uses it, and the
// channel last. The simulator is therefore up before SetUp attaches, and it outlives the channel
// at the end.
class ChannelTest : public ::testing::Test {
protected:
    explicit ChannelTest(std::size_t blockSize = CScriptedSimulator::kBlockSize,
                         BufferLayout control = CScriptedSimulator::kControl)
        : m_name(UniqueDeviceName(::testing::UnitTest::GetInstance()->current_test_info()->name()))
        , m_simulator(m_name, blockSize, control)
    {
    }

    void SetUp() override
    {
        m_mapping = m_channel.Attach(m_name, m_notices.Target());
        ASSERT_NE(m_mapping, kNoSharedMemory);
    }
    // Runs after a failed SetUp too, and after a test that detached by itself. In both cases
    // Release is given kNoSharedMemory.
    void TearDown() override { m_channel.Release(m_mapping); }

    // The control stages recorded, without the setup stage.
    std::vector<SimulatorStage> ControlStagesAfterSetup() const
    {
        std::vector<SimulatorStage> stages;
        for (const SimulatorStage& stage : m_simulator.Stages()) {
            if (stage.request == kEventControlRequest && !stage.setupPending) {
                stages.push_back(stage);
            }
        }
        return stages;
    }

    std::wstring m_name;
    CNoticeRecorder m_notices;
    CScriptedSimulator m_simulator;
    CUSBSimulatorChannel m_channel;
    SharedMemoryHandle m_mapping = kNoSharedMemory;
};

// received is what ControlIn has to return. dataStages leaves out the setup stage before the data
// and the status stage after it.
struct ControlReadCase {
    std::vector<Bytes> chunks;  // what the simulator hands out in each data stage
    std::uint16_t wanted;
    int received;
    std::size_t dataStages;
};

class ControlReadTest : public ChannelTest, public ::testing::WithParamInterface<ControlReadCase> {};

TEST_P(ControlReadTest, DataStageEndsOnAShortPacketOrWhenNothingMoreIsWanted)
{
    const ControlReadCase& c = GetParam();
    std::size_t next = 0;
    m_simulator.SetResponder([&](const SimulatorStage& stage, CScriptedSimulator& simulator) {
        // A read's data stages have hostData 0 and its status stage has 1, so no chunk is spent on
        // the status stage. Once the chunks run out the stage is still acknowledged, with nothing
        // put in the buffer here.
        if (!stage.setupPending && stage.hostData == 0 && next < c.chunks.size()) {
            simulator.Reply(kEventControlRequest, c.chunks[next++]);
        }
        return true;
    });
    Bytes buffer(c.wanted);
    // The request type goes in as 0x41 and has to arrive as 0xC1: ControlIn sets the direction bit
    // 0x80 whatever the caller passed.
    EXPECT_EQ(m_channel.ControlIn(0x41, 1, 0x0100, 7, buffer.data(), c.wanted), c.received);

    const std::vector<SimulatorStage> all = m_simulator.Stages();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.front().setupPending);
    EXPECT_EQ(all.front().requestType, 0xC1);
    EXPECT_EQ(all.front().request8, 1);
    EXPECT_EQ(all.front().value, 0x0100);
    EXPECT_EQ(all.front().wLength, c.wanted);
    EXPECT_EQ(std::to_integer<int>(m_simulator.Block()[kBlockSetupPending]), 0);

    const std::vector<SimulatorStage> stages = ControlStagesAfterSetup();
    // The extra one is the status stage. This is an ASSERT because the lines below take back() of
    // the list.
    ASSERT_EQ(stages.size(), c.dataStages + 1);
    EXPECT_EQ(stages.back().hostData, 1) << "status stage of a read";
    EXPECT_TRUE(stages.back().data.empty());

    Bytes expected;
    for (const Bytes& chunk : c.chunks) {
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    // The simulator may offer more than was wanted. With two chunks of 64 for 100 wanted bytes,
    // the last 28 are cut off here and must not show up in the result.
    expected.resize(c.received);
    buffer.resize(c.received);
    EXPECT_EQ(buffer, expected);
}

// In order: 64 + 36 reaches the wanted 100; 10 is a short packet and ends the read at once; 64
// followed by an empty packet ends at 64; 64 + 64 is cut to 100; 8 offered for 1 wanted gives 1.
INSTANTIATE_TEST_SUITE_P(ShortPacketRule, ControlReadTest,
                         ::testing::Values(ControlReadCase{{Sequence(64), Sequence(36, 64)}, 100, 100, 2},
                                           ControlReadCase{{Sequence(10)}, 100, 10, 1},
                                           ControlReadCase{{Sequence(64), Bytes{}}, 100, 64, 2},
                                           ControlReadCase{{Sequence(64), Sequence(64, 64)}, 100, 100, 2},
                                           ControlReadCase{{Sequence(8)}, 1, 1, 1}));

// The payload follows a four-byte request block, so wLength is 5000 + 4. The block holds the
// request, the value with its high byte first (0x027F as 0x02, 0x7F) and a last byte of 0. The
// type given as 0xC1 arrives as 0x41, since a write clears the direction bit.
TEST_F(ChannelTest, ControlWriteCarriesTheRequestBlockAndFollowsInChunksOfTheCapacity)
{
    const Bytes payload = Sequence(5000, 3);
    ASSERT_TRUE(m_channel.ControlOut(0xC1, 1, 0x027F, 0, payload.data(), 5000));

    const SimulatorStage setup = m_simulator.Stages().front();
    EXPECT_EQ(setup.requestType, 0x41);
    EXPECT_EQ(setup.wLength, 5004);

    const std::vector<SimulatorStage> stages = ControlStagesAfterSetup();
    ASSERT_GE(stages.size(), 2U);
    EXPECT_THAT(Bytes(stages.front().data.begin(), stages.front().data.begin() + 4), ElementsAre(1, 0x02, 0x7F, 0));
    Bytes received(stages.front().data.begin() + 4, stages.front().data.end());
    // Starts behind the first stage, whose four leading bytes are the request block, and stops
    // before the last one, which is the empty status stage.
    for (std::size_t i = 1; i + 1 < stages.size(); ++i) {
        EXPECT_EQ(stages[i].hostData, 1);
        EXPECT_LE(stages[i].data.size(), CScriptedSimulator::kControl.capacity);
        received.insert(received.end(), stages[i].data.begin(), stages[i].data.end());
    }
    EXPECT_EQ(received, payload);
    // The first stage has room for 60 payload bytes beside the request block. The other 4940 need
    // 78 stages of up to 64, and the status stage makes it 80 in all.
    EXPECT_EQ(stages.size(), 1 + (5000 - 60 + 63) / 64 + 1);
    EXPECT_EQ(stages.back().hostData, 0) << "status stage of a write";
    EXPECT_TRUE(stages.back().data.empty());
}

TEST_F(ChannelTest, EmptyControlWriteSendsOnlyTheRequestBlock)
{
    // A null pointer is allowed here because the length is 0. The request block still needs its
    // data stage, so two stages follow the setup.
    ASSERT_TRUE(m_channel.ControlOut(0xC1, 1, 0x0101, 0, nullptr, 0));
    EXPECT_EQ(m_simulator.Stages().front().wLength, 4);
    const std::vector<SimulatorStage> stages = ControlStagesAfterSetup();
    ASSERT_EQ(stages.size(), 2U);
    EXPECT_THAT(stages[0].data, ElementsAre(1, 0x01, 0x01, 0));
}

TEST_F(ChannelTest, ControlWriteTooLongForItsSetupPacketIsRefusedUnsent)
{
    const Bytes payload(0xFFFF);
    // 0xFFFC payload bytes and the four of the request block make 0x10000, one more than the
    // 16-bit wLength can say. The refusal has to come before the setup stage, or the simulator
    // would be left waiting for data.
    EXPECT_FALSE(m_channel.ControlOut(0xC1, 1, 1, 0, payload.data(), 0xFFFC));
    EXPECT_TRUE(m_simulator.Stages().empty());
}

TEST_F(ChannelTest, BulkOutSendsAtMostTheCapacityAndNothingWhileHeld)
{
    const Bytes payload = Sequence(3000);
    m_simulator.SetBulkOutHold(true);
    // A held pipe gives 0, not the -1 of a failed exchange, so a caller can tell "try again later"
    // from "gone".
    EXPECT_EQ(m_channel.BulkOut(payload.data(), 3000), 0);
    EXPECT_TRUE(m_simulator.Stages().empty());

    m_simulator.SetBulkOutHold(false);
    EXPECT_EQ(m_channel.BulkOut(payload.data(), 3000), CScriptedSimulator::kBulkOut.capacity);
    const std::vector<SimulatorStage> stages = m_simulator.Stages();
    ASSERT_EQ(stages.size(), 1U);
    EXPECT_EQ(stages[0].request, kEventBulkOutRequest);
    EXPECT_EQ(stages[0].hostData, 1);
    EXPECT_EQ(stages[0].data, Bytes(payload.begin(), payload.begin() + CScriptedSimulator::kBulkOut.capacity));
}

// The responder offers 20 fresh bytes on every stage. The first read asks for 8 and gets 8; the
// second asks for 64 and gets 20.
TEST_F(ChannelTest, BulkInTakesNoMoreThanAskedOrOffered)
{
    m_simulator.SetResponder([](const SimulatorStage&, CScriptedSimulator& simulator) {
        simulator.Reply(kEventBulkInRequest, Sequence(20, 0x40));
        return true;
    });
    Bytes buffer(64);
    EXPECT_EQ(m_channel.BulkIn(buffer.data(), 8), 8);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), Sequence(8, 0x40));
    EXPECT_EQ(m_channel.BulkIn(buffer.data(), 64), 20);
}

// The limit counts UTF-16 code units: 5 + 246 + 4 makes exactly 255, and one more character is
// refused without a stage.
TEST_F(ChannelTest, OutputFilePathHoldsAtMost255CodeUnits)
{
    const std::wstring longest = L"/tmp/" + std::wstring(246, L'\u6A5F') + L".bin";
    ASSERT_EQ(longest.size(), 255U);
    ASSERT_TRUE(m_channel.SendOutputFile(longest));
    ASSERT_EQ(m_simulator.Stages().size(), 1U);
    EXPECT_EQ(m_simulator.Stages()[0].outputFile, u"/tmp/" + std::u16string(246, u'\u6A5F') + u".bin");

    EXPECT_FALSE(m_channel.SendOutputFile(longest + L"x"));
    // Only 128 wide characters on Linux, but each lies outside the basic plane and takes two
    // UTF-16 units. A check of the wide string's size alone would let it pass.
    EXPECT_FALSE(m_channel.SendOutputFile(std::wstring(128, L'\U0001F600')))
        << "256 code units as surrogate pairs";
    EXPECT_EQ(m_simulator.Stages().size(), 1U);
}

TEST_F(ChannelTest, UnacknowledgedStageFailsAndTheNextTransferStartsWithANewSetup)
{
    // The responder's result says whether the stage is acknowledged, so here only the setup stage
    // gets its answer.
    m_simulator.SetResponder([](const SimulatorStage& stage, CScriptedSimulator&) { return stage.setupPending; });
    Bytes buffer(8);
    EXPECT_EQ(m_channel.ControlIn(0x41, 1, 1, 0, buffer.data(), 8), -1);
    EXPECT_EQ(m_simulator.Stages().size(), 2U) << "setup, then one unanswered data stage";

    m_simulator.SetResponder(nullptr);
    EXPECT_GE(m_channel.ControlIn(0x41, 1, 1, 0, buffer.data(), 8), 0);
    // The failed transfer left stages 0 and 1, so index 2 is the first of the new one.
    EXPECT_TRUE(m_simulator.Stages()[2].setupPending);
}

// The acknowledge arrives 200 ms after the limit and leaves the event signalled with nobody
// waiting. The second exchange has to discard that signal, or it would take it for its own answer.
TEST_F(ChannelTest, LateAcknowledgeDoesNotAnswerTheNextExchange)
{
    std::thread late;
    m_simulator.SetResponder([&](const SimulatorStage&, CScriptedSimulator&) {
        late = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kAcknowledgeTimeout + 200));
            CNamedEvent(SimulatorEventNames(TestSimulatorNamespace())[kEventBulkInAcknowledge]).Set();
        });
        return false;
    });
    Bytes buffer(8);
    EXPECT_EQ(m_channel.BulkIn(buffer.data(), 8), -1);
    // Makes sure the stale signal is set before the second exchange starts. The thread must also
    // be joined before its object is destroyed.
    late.join();

    m_simulator.SetResponder([](const SimulatorStage&, CScriptedSimulator&) { return false; });
    EXPECT_EQ(m_channel.BulkIn(buffer.data(), 8), -1);
}

TEST_F(ChannelTest, DetachedMachineFailsEveryExchangeWithoutASignal)
{
    m_simulator.SetAttached(false);
    Bytes buffer(8);
    EXPECT_EQ(m_channel.ControlIn(0x41, 1, 1, 0, buffer.data(), 8), -1);
    EXPECT_FALSE(m_channel.ControlOut(0xC1, 1, 1, 0, buffer.data(), 8));
    EXPECT_EQ(m_channel.BulkOut(buffer.data(), 8), -1);
    EXPECT_EQ(m_channel.BulkIn(buffer.data(), 8), -1);
    EXPECT_FALSE(m_channel.SendOutputFile(L"/tmp/image"));
    EXPECT_TRUE(m_simulator.Stages().empty());
}

// The main notice target is shared by the whole process, so the test puts the previous one back.
// The second exchange runs with another target, and the block has to keep the first.
TEST_F(ChannelTest, FirstExchangeStoresTheMainWindowOnce)
{
    const NoticeTarget previous = GetMainNoticeTarget();
    SetMainNoticeTarget(0x1234);
    Bytes buffer(8);
    m_channel.BulkIn(buffer.data(), 8);
    EXPECT_EQ(LoadLittle32(m_simulator.Block() + kBlockHostMainWindow), 0x1234U);
    SetMainNoticeTarget(0x5678);
    m_channel.BulkIn(buffer.data(), 8);
    EXPECT_EQ(LoadLittle32(m_simulator.Block() + kBlockHostMainWindow), 0x1234U);
    SetMainNoticeTarget(previous);
}

TEST_F(ChannelTest, DetachSignalsDisconnectAndNotifiesTheWindowInTheBlock)
{
    EXPECT_THAT(m_notices.WaitFor(1), ElementsAre(kNoticeDevNodesChanged));
    EXPECT_EQ(LoadLittle32(m_simulator.Block() + kBlockNotifyWindow), m_notices.Target());

    CNoticeRecorder other;
    // Puts another window in the block after Attach, which shows that Detach reads its target from
    // there and does not use the one Attach was given.
    StoreLittle32(m_simulator.Block() + kBlockNotifyWindow, other.Target());
    EXPECT_TRUE(m_channel.Detach(m_mapping));
    m_mapping = kNoSharedMemory;
    EXPECT_TRUE(m_simulator.DisconnectSignalled());
    EXPECT_THAT(other.WaitFor(1), ElementsAre(kNoticeDevNodesChanged));
    EXPECT_THAT(other.Parameters(), ElementsAre(0U));
    // Waits for a second notice that must not come: the list still holds just the one from Attach.
    EXPECT_EQ(m_notices.WaitFor(2).size(), 1U);

    Bytes buffer(8);
    EXPECT_EQ(m_channel.BulkIn(buffer.data(), 8), -1) << "no view after Detach";
}

// Does without the fixture, whose simulator would already be running. Each scope ends its
// simulator, so the next one can take the same name.
TEST(ChannelAttachTest, NeedsARunningAndAttachedMachine)
{
    const std::wstring name = UniqueDeviceName("attach");
    CUSBSimulatorChannel channel;
    CNoticeRecorder notices;
    EXPECT_EQ(channel.Attach(name, notices.Target()), kNoSharedMemory);
    {
        CScriptedSimulator simulator(name);
        simulator.SetAttached(false);
        EXPECT_EQ(channel.Attach(name, notices.Target()), kNoSharedMemory);
        EXPECT_FALSE(simulator.DisconnectSignalled());
    }
    {
        CScriptedSimulator tooSmall(name, kBlockHeaderSize - 1);
        EXPECT_EQ(channel.Attach(name, notices.Target()), kNoSharedMemory);
    }
    EXPECT_TRUE(notices.WaitFor(1).empty());
}

// A simulator that lays out its buffers beyond its own block, or reports more than a buffer holds,
// must fail the exchange and never make the host reach outside the mapping.
struct BrokenLayoutCase {
    // readFails and writeFails are kept apart because a layout can spoil one direction only: a
    // capacity of 3 cannot take the four-byte request block of a write, yet a read has no use for
    // one.
    const char* what;
    std::size_t blockSize;
    BufferLayout control;
    std::uint16_t replyLength;  // written into the control buffer's length on every stage
    bool readFails;
    bool writeFails;
};

class BrokenSimulatorTest : public ChannelTest, public ::testing::WithParamInterface<BrokenLayoutCase> {
protected:
    // GetParam is static and set before the fixture is built, so it can already feed the base
    // class here.
    BrokenSimulatorTest()
        : ChannelTest(GetParam().blockSize, GetParam().control)
    {
    }
};

TEST_P(BrokenSimulatorTest, ExchangeFailsInsteadOfReachingOutsideTheBlock)
{
    const BrokenLayoutCase& c = GetParam();
    // The length can be written only if the buffer's header lies inside the block. Otherwise the
    // test itself would write past the mapping, so such a case keeps the default responder.
    if (c.control.offset + kBufferData <= c.blockSize) {
        m_simulator.SetResponder([&](const SimulatorStage&, CScriptedSimulator& simulator) {
            simulator.SetLength(kEventControlRequest, c.replyLength);
            return true;
        });
    }
    Bytes buffer(0xFFFF);
    EXPECT_EQ(m_channel.ControlIn(0x41, 1, 1, 0, buffer.data(), 0xFFFF) == -1, c.readFails);
    EXPECT_EQ(m_channel.ControlOut(0xC1, 1, 1, 0, buffer.data(), 100), !c.writeFails);
}

constexpr std::size_t kSmallBlock = kBlockHeaderSize + 64;
constexpr std::uint16_t kSmallBlockEnd = kSmallBlock;

INSTANTIATE_TEST_SUITE_P(
    Layouts, BrokenSimulatorTest,
    ::testing::Values(
        BrokenLayoutCase{"offset beyond the block", kSmallBlock, {0xF000, 64, 64}, 0, true, true},
        BrokenLayoutCase{"header cut by the block end", kSmallBlock, {kSmallBlockEnd - 3, 64, 0}, 0, true, true},
        BrokenLayoutCase{"capacity beyond the block", kSmallBlock, {kBlockHeaderSize, 64, 0xFFFF}, 0, true, true},
        BrokenLayoutCase{"no room for a request block", kSmallBlock, {kBlockHeaderSize, 64, 3}, 0, false, true},
        BrokenLayoutCase{"reply longer than the capacity", kSmallBlock, {kBlockHeaderSize, 64, 32}, 33, true, false}),
    [](const ::testing::TestParamInfo<BrokenLayoutCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ from each other.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(ChannelTest, BulkInLongerThanTheCapacityFails)
{
    m_simulator.SetResponder([](const SimulatorStage&, CScriptedSimulator& simulator) {
        // One byte more than the buffer holds. The read below asks for 0x10000 so that its own
        // limit cannot hide the bad length, which has to fail and not be cut.
        simulator.SetLength(kEventBulkInRequest, CScriptedSimulator::kBulkIn.capacity + 1);
        return true;
    });
    Bytes buffer(0x10000);
    EXPECT_EQ(m_channel.BulkIn(buffer.data(), 0x10000), -1);
}

} // namespace
