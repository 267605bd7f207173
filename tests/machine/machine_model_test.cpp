// The simulated machine's model with a hand-moved clock: its replies byte by byte, and the
// installer's own protocol code (the test controller) run against it.

#include "machine/machine_model.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/machine/model_port.h"
#include "tests/machine/test_images.h"
#include "tests/support/fake_clock.h"
#include "tests/support/test_controller.h"

namespace {

constexpr std::uint32_t kUpdateReady0 = 0x81000000;  // update mode, phase 1, unit 0
constexpr std::uint32_t kUpdateIdle0 = 0x80000000;

// The top byte holds bit 31 for update mode and the phase in its low four bits, so the mask drops
// the mode: 0x82320000 gives 0x82, then phase 2.
std::uint32_t PhaseOf(std::uint32_t state)
{
    return (state >> 24) & 0x0F;
}

// Progress is a percentage in bits 16 to 23: 0x82320000 gives 0x32, which is 50.
std::uint32_t ProgressOf(std::uint32_t state)
{
    return (state >> 16) & 0xFF;
}

// Fixture that builds the machine on first use, not in the constructor, so a test can still change
// m_scenario in its first lines. Such changes belong before the first call of Model() or of a
// helper that goes through it, such as Controller(), Read() or Advance().
class MachineModelTest : public ::testing::Test {
protected:
    explicit MachineModelTest(MachineScenario scenario = {}) : m_scenario(std::move(scenario)) {}

    CMachineModel& Model()
    {
        // Port and controller are tied to one model, so all three are made together. A test that
        // resets m_pModel gets a new set here on the next call.
        if (!m_pModel) {
            m_pModel = std::make_unique<CMachineModel>(m_scenario, m_clock, m_log);
            m_pPort = std::make_unique<CModelPort>(*m_pModel);
            m_pController = std::make_unique<CTestController>(m_pPort.get());
        }
        return *m_pModel;
    }
    CTestController& Controller()
    {
        // Makes sure the controller exists and belongs to the current model. Without this call it
        // would be null in a new fixture, or still the old one after m_pModel was reset.
        Model();
        return *m_pController;
    }
    // Moves the clock first and then lets the model act on what has fallen due. One jump may cover
    // several timed steps, as the restart and the settling in EnterUpdateMode() do.
    void Advance(std::uint32_t milliseconds)
    {
        m_clock.Advance(milliseconds);
        Model().Update();
    }
    std::vector<std::uint8_t> Read(std::uint16_t code, std::size_t length = 64)
    {
        return Model().VendorRead(code, length);
    }
    // The model in update mode, phase 1, for the unit: 631, the restart and the settling.
    void EnterUpdateMode(std::uint8_t unit)
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so the test runs
        // on after the failure is recorded.
        ASSERT_TRUE(Controller().StartImageUpdate(unit));
        Advance(kRestartDelayMilliseconds + m_scenario.restartMilliseconds + kSettleMilliseconds);
        // The unit stands in bits 8 to 15 of the state: unit 1 gives 0x81000100.
        ASSERT_EQ(Model().GetState(), kUpdateReady0 | std::uint32_t{unit} << 8);
    }
    void SendBytes(const std::vector<std::uint8_t>& image) { Model().BulkOut(image.data(), image.size()); }
    std::vector<MachineEvent> Events(const std::string& kind) { return m_log.GetEvents(EventOfKind(kind)); }

    MachineScenario m_scenario;
    CFakeClock m_clock;
    // The log belongs to the fixture and not to the model, so its events add up over every model a
    // test creates. It needs m_clock constructed before it.
    CMachineLog m_log{m_clock};
    // Declared after the scenario, the clock and the log so that it is destroyed before them.
    // Members go in reverse order: the controller first, then the port it uses, then the model
    // behind the port.
    std::unique_ptr<CMachineModel> m_pModel;
    std::unique_ptr<CModelPort> m_pPort;
    std::unique_ptr<CTestController> m_pController;
};

// ---- replies

struct ByteOrderCase {
    bool bigEndian;
    // The first two bytes are the same in both orders; the last two are 0x1234 in the machine's
    // order, which is what tells the orders apart.
    std::vector<std::uint8_t> probe;
    std::vector<std::uint8_t> status;  // update mode, phase 1, unit 1
};

class ByteOrderTest : public MachineModelTest, public ::testing::WithParamInterface<ByteOrderCase> {
protected:
    // The scenario is built inside the base class initializer because the fixture takes it by
    // constructor. GetParam() is static and already set at that point, so it can be used before
    // the parameter base is constructed.
    ByteOrderTest() : MachineModelTest([] {
        MachineScenario scenario;
        scenario.bigEndian = GetParam().bigEndian;
        scenario.errorFirst = 0x1234;
        scenario.errorSecond = 0xABCD;
        return scenario;
    }()) {}
};

TEST_P(ByteOrderTest, ProbeStatusAndErrorNumbersFollowTheByteOrder)
{
    EXPECT_EQ(Read(2, 4), GetParam().probe);
    EnterUpdateMode(1);
    // The state 0x81000100 is sent as 00 01 00 81 in little-endian order and as 81 00 01 00 in
    // big-endian order; the second word is zero either way.
    EXPECT_EQ(Read(1, 8), GetParam().status);

    // The installer's own reading of the machine agrees with the model.
    ASSERT_TRUE(Controller().OpenPort());
    // The expected value is the same for both parameters, so the controller must have turned the
    // bytes round where the machine is big-endian.
    EXPECT_EQ(Controller().ReadStatus().state, 0x81000100u);
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    ASSERT_TRUE(Controller().ReadErrorCode(first, second));
    EXPECT_EQ(first, 0x1234);
    EXPECT_EQ(second, 0xABCD);
}

INSTANTIATE_TEST_SUITE_P(Orders, ByteOrderTest,
                         ::testing::Values(ByteOrderCase{false, {1, 0, 0x34, 0x12}, {0, 1, 0, 0x81, 0, 0, 0, 0}},
                                           ByteOrderCase{true, {1, 0, 0x12, 0x34}, {0x81, 0, 1, 0, 0, 0, 0, 0}}),
                         [](const auto& info) { return info.param.bigEndian ? "BigEndian" : "LittleEndian"; });

TEST_F(MachineModelTest, VersionTextIsReadyAfterItsQueryAndFetchedWithRequest3)
{
    m_scenario.unit1Version = "V123 B045";
    Model().VendorWrite(258, {});
    // Bits 24 to 31 of the flags count the bytes ready to be fetched: nine characters and the
    // closing NUL make 10.
    EXPECT_EQ(Model().GetFlags(), 10u << 24);
    const std::vector<std::uint8_t> reply = Read(3, 255);
    // The explicit length keeps the NUL in the expected string; built from the literal alone it
    // would end after nine characters.
    EXPECT_EQ(std::string(reply.begin(), reply.end()), std::string("V123 B045", 10));
    EXPECT_EQ(Model().GetFlags(), 0u) << "a fetched reply is gone";

    std::wstring text;
    ASSERT_TRUE(Controller().GetVersionText(0, text));
    EXPECT_EQ(text, L"V200 B200");
    EXPECT_FALSE(Controller().GetVersionText(2, text)) << "the machine has two units";
}

TEST_F(MachineModelTest, UnknownRequestSetsTheFailedFlagUntilTheNextAcceptedCommand)
{
    Model().VendorWrite(999, {});
    EXPECT_EQ(Model().GetFlags() & kFlagCommandFailed, kFlagCommandFailed);
    Model().VendorWrite(707, {});
    // Comparing the whole word shows two things at once: four bytes are ready, and the accepted
    // command has cleared the failed flag.
    EXPECT_EQ(Model().GetFlags(), 4u << 24);
    EXPECT_TRUE(Read(77).empty());
    EXPECT_EQ(Model().GetFlags() & kFlagCommandFailed, kFlagCommandFailed) << "an unknown read fails too";
    Model().VendorWrite(631, {7});
    EXPECT_EQ(Model().GetFlags() & kFlagCommandFailed, kFlagCommandFailed) << "there is no unit 7";
    // Eight bytes, two words. The second says where to go next, and 5 is neither zero (leave
    // update mode) nor a word with bit 31 set (stay in it).
    Model().VendorWrite(639, {0, 0, 0, 0, 5, 0, 0, 0});
    EXPECT_EQ(Model().GetFlags() & kFlagCommandFailed, kFlagCommandFailed) << "continue needs bit 31 or 0";
}

TEST_F(MachineModelTest, DeviceIdCarriesABigEndianLengthThatCountsItself)
{
    m_scenario.serial = "X1";
    const std::string text = "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:X1;";
    // The two length bytes count themselves: 43 characters of text give 45, sent as 0 and 45 with
    // the high byte first.
    std::vector<std::uint8_t> expected{0, static_cast<std::uint8_t>(text.size() + 2)};
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(Model().ReadDeviceId(4092), expected);
    // A request shorter than the identity gets its beginning, cut to the length asked for.
    EXPECT_EQ(Model().ReadDeviceId(5).size(), 5u);
}

TEST_F(MachineModelTest, IdentityComesOnBulkInAfterTheCommandRan)
{
    Model().VendorWrite(524, {});
    EXPECT_EQ(Model().GetFlags(), kFlagCommandRunning);
    EXPECT_TRUE(Model().BulkIn(2048).empty()) << "nothing before the command is done";

    std::wstring identity;
    // The controller sends the command itself and waits for it to finish, so the test needs no
    // Advance() here.
    ASSERT_TRUE(Controller().GetDeviceId(identity));
    EXPECT_EQ(identity, L"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ61000001;");
    EXPECT_TRUE(Model().BulkIn(2048).empty()) << "handed out once";
}

TEST_F(MachineModelTest, InformationBlockSettlesAfterARestart)
{
    std::vector<std::uint8_t> block = Read(256, 100);
    ASSERT_EQ(block.size(), kInfoBlockSize);
    // Byte 4 of the block is zero on a machine that has not restarted and kInfoSettling just after
    // it is back.
    EXPECT_EQ(block[4], 0);

    Controller().StartImageUpdate(0);
    Advance(kRestartDelayMilliseconds + m_scenario.restartMilliseconds);
    EXPECT_EQ(Read(256, 100)[4], kInfoSettling);
    EXPECT_EQ(Model().GetState(), kUpdateIdle0) << "phase 0 while settling";

    unsigned char settled[64] = {};
    // The controller polls until the settling is over, which takes the machine from phase 0 to
    // phase 1 without an Advance() in the test. The result is 56 although the buffer holds 64
    // bytes.
    EXPECT_EQ(Controller().WaitInfoBlock(settled, sizeof settled), 56);
    EXPECT_EQ(Model().GetState(), kUpdateReady0);
}

// ---- the update

TEST_F(MachineModelTest, OneImageFromStartRequestToNewVersionInForce)
{
    ASSERT_TRUE(Controller().StartImageUpdate(0));
    Advance(kRestartDelayMilliseconds);
    EXPECT_FALSE(Model().IsAttached());
    // While the machine is away a status read gives kNoStatus, which must stay distinct from the
    // state 0 of a machine outside update mode.
    EXPECT_EQ(Controller().ReadStatus().state, kNoStatus);
    Advance(m_scenario.restartMilliseconds + kSettleMilliseconds);
    ASSERT_EQ(Controller().ReadStatus().state, kUpdateReady0);

    const std::vector<std::uint8_t> image = MakeTestImage(' ', "BOOT B300");
    SendBytes(image);
    EXPECT_EQ(Model().GetState(), 0x82000000u);
    // Further bulk data is held back while the image is being written and let through again once
    // phase 6 is reached.
    EXPECT_TRUE(Model().IsBulkOutHeld());
    Advance(m_scenario.writeMilliseconds / 2);
    EXPECT_EQ(Model().GetState(), 0x82320000u) << "half written";
    Advance(m_scenario.writeMilliseconds / 2);
    EXPECT_EQ(Model().GetState(), 0x86640000u) << "phase 6, progress 100";
    EXPECT_FALSE(Model().IsBulkOutHeld());
    EXPECT_EQ(Model().GetVersionText(0), "V200 B200") << "not in force before the machine leaves update mode";

    // Zero means there is no further image: the machine restarts out of update mode, and that
    // restart puts the new version in force.
    EXPECT_TRUE(Controller().ContinueImageUpdate(0));
    // No settling time is added, since the state is 0 as soon as the machine is back outside
    // update mode.
    Advance(kRestartDelayMilliseconds + m_scenario.restartMilliseconds);
    EXPECT_EQ(Model().GetState(), 0u);
    std::wstring text;
    ASSERT_TRUE(Controller().GetVersionText(0, text));
    // The image was a boot program, so just the B half of the text changes and V200 stays.
    EXPECT_EQ(text, L"V200 B300");

    const std::vector<MachineEvent> images = Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bytes, image);
    EXPECT_EQ(images[0].GetText("version"), "B300");
    // One restart led into update mode, the other out of it.
    EXPECT_EQ(Events("restart").size(), 2u);
}

TEST_F(MachineModelTest, ContinueWithAUnitRestartsIntoPhase1OfThatUnit)
{
    EnterUpdateMode(0);
    SendBytes(MakeTestImage(' ', "MAIN V310"));
    Advance(m_scenario.writeMilliseconds);
    // Bit 31 keeps the machine in update mode and the low bits name the unit for the next image,
    // here unit 1.
    EXPECT_TRUE(Controller().ContinueImageUpdate(0x80000001));
    Advance(kRestartDelayMilliseconds + m_scenario.restartMilliseconds + kSettleMilliseconds);
    EXPECT_EQ(Model().GetState(), 0x81000100u);
}

struct WrongImageCase {
    const char* name;
    std::vector<std::uint8_t> image;
    const char* why;  // what the image's outcome names
};

class WrongImageTest : public MachineModelTest, public ::testing::WithParamInterface<WrongImageCase> {};

// The refusal comes as soon as the image has arrived. Letting a full write time pass then shows
// that no write was started behind the error phase. The image is still logged, with the reason in
// its outcome.
TEST_P(WrongImageTest, EndsInDataErrorAndWritesNothing)
{
    EnterUpdateMode(0);
    SendBytes(GetParam().image);
    EXPECT_EQ(PhaseOf(Model().GetState()), kPhaseDataError);
    Advance(m_scenario.writeMilliseconds);
    EXPECT_EQ(PhaseOf(Model().GetState()), kPhaseDataError);
    EXPECT_TRUE(Events("written").empty());
    const std::vector<MachineEvent> images = Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].GetText("outcome"), std::string("data error: ") + GetParam().why);
}

// Takes the image by value, so the caller's bytes stay as they were. at() throws if the offset
// lies outside the image, so a wrong offset in a case can't pass unnoticed.
std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> image, std::size_t offset, char value)
{
    image.at(offset) = static_cast<std::uint8_t>(value);
    return image;
}

// The first case is a good image for the wrong unit, as the test waits in unit 0. Each of the
// others spoils one byte so that one check refuses it: the start mark at 1, the unit marker at 9,
// the model at 17, the checksum digits from 32, the length digits from 40, and the last byte of
// the trailer at 999.
INSTANTIATE_TEST_SUITE_P(
    Images, WrongImageTest,
    ::testing::Values(
        WrongImageCase{"ChangerImageForMainUnit", MakeTestImage('C', "C MAIN V300"), "not for unit 0"},
        WrongImageCase{"OtherModel", WithByte(MakeTestImage(' ', "MAIN V310"), 17, 'X'), "not for the TRV-61KZ"},
        WrongImageCase{"NoTrailer", WithByte(MakeTestImage(' ', "MAIN V310"), 999, 'X'), "no PUFE at the end"},
        WrongImageCase{"UnknownUnitMarker", WithByte(MakeTestImage(' ', "MAIN V310"), 9, 'Q'), "unknown unit marker"},
        WrongImageCase{"LengthFieldNotHex", WithByte(MakeTestImage(' ', "MAIN V310"), 41, 'G'),
                       "no usable length field"},
        WrongImageCase{"NoPufAtTheStart", WithByte(MakeTestImage(' ', "MAIN V310"), 1, 'X'), "no PUF at the start"},
        // The CRC-32s of the test image's body, and of the body with its byte 500 changed, as zlib
        // computes them.
        WrongImageCase{"BodyByteChanged", WithByte(MakeTestImage(' ', "MAIN V310"), 500, 'X'),
                       "body CRC-32 667AC058 where the header says 60357A54"},
        WrongImageCase{"CrcFieldNotHex", WithByte(MakeTestImage(' ', "MAIN V310"), 32, 'g'),
                       "body CRC-32 60357A54 where the header says g0357A54"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineModelTest, ImageArrivingOutsidePhase1IsIgnored)
{
    SendBytes(MakeTestImage(' ', "MAIN V310"));
    Model().ReceiveOutputFile(L"");
    EXPECT_EQ(Model().GetState(), 0u);
    // Neither delivery counts as an image, whether it came as bulk bytes or as a handover by path.
    EXPECT_TRUE(Events("image").empty());
    EXPECT_EQ(Events("job-ignored").size(), 1u);
}

TEST_F(MachineModelTest, StreamedImageIsCompleteWhenItsAnnouncedLengthHasArrived)
{
    EnterUpdateMode(1);
    const std::vector<std::uint8_t> image = MakeTestImage('C', "C BOOT B300", 5000);
    // Pieces that split the header and the length field.
    const std::size_t cuts[] = {0, 7, 45, 50, 51, 4096, 4999, 5000};
    // Eight cuts make seven pieces. The loop checks before it sends, so it sees the state each
    // earlier piece left: ready before the first, taking and with no image logged before each
    // later one. The last piece is a single byte, and it completes the image.
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        EXPECT_EQ(PhaseOf(Model().GetState()), i == 0 ? kPhaseReady : kPhaseTaking);
        EXPECT_TRUE(Events("image").empty());
        Model().BulkOut(image.data() + cuts[i], cuts[i + 1] - cuts[i]);
    }
    const std::vector<MachineEvent> images = Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bytes, image);
    EXPECT_EQ(images[0].GetText("outcome"), "writing");
    // No time has passed since the last byte, so the write has begun but stands at 0.
    EXPECT_EQ(ProgressOf(Model().GetState()), 0u);
}

TEST_F(MachineModelTest, ImageFileIsReadFromItsPath)
{
    EnterUpdateMode(0);
    const std::vector<std::uint8_t> image = MakeTestImage(' ', "MAIN V310", 70000);
    // The process number in the name keeps test runs that share the temporary directory from
    // overwriting each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("machine-model-test-" + std::to_string(getpid()) + ".bin");
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the file is opened for reading.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               static_cast<std::streamsize>(image.size()));
    CDiskFile file;
    ASSERT_TRUE(file.Open(path.wstring()));
    // Using m_pPort directly is possible because EnterUpdateMode() has already built the model and
    // its port.
    EXPECT_TRUE(m_pPort->SendFile(file, L"TRV-61KZ Firmware Installer"));
    std::filesystem::remove(path);

    const std::vector<MachineEvent> images = Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bytes, image);
    EXPECT_EQ(PhaseOf(Model().GetState()), kPhaseTaking);
}

TEST_F(MachineModelTest, OfferedImagesGiveTheBootProgramFirstThenTheFirmware)
{
    // Each value is the answer after one image: stay for unit 0 after its boot program, go to unit
    // 1 after its firmware, stay for unit 1 after that boot program, then leave.
    for (const std::uint32_t next : {0x80000000u, 0x80000001u, 0x80000001u, 0u}) {
        // True in the first round alone. Later rounds are already in phase 1, brought there by the
        // continue request of the round before.
        if (Events("image").empty()) {
            EnterUpdateMode(0);
        }
        // With an empty path the machine takes the image it has on offer for the unit it is
        // waiting for.
        Model().ReceiveOutputFile(L"");
        Advance(m_scenario.writeMilliseconds);
        ASSERT_EQ(PhaseOf(Model().GetState()), kPhaseWritten);
        ASSERT_TRUE(Controller().ContinueImageUpdate(next));
        Advance(kRestartDelayMilliseconds + m_scenario.restartMilliseconds + kSettleMilliseconds);
    }
    std::vector<std::string> written;
    for (const MachineEvent& event : Events("written")) {
        written.push_back(*event.GetText("version"));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"B300", "V310", "B300", "V300"}));
    EXPECT_EQ(Model().GetState(), 0u);
    EXPECT_EQ(Model().GetVersionText(0), "V310 B300");
    EXPECT_EQ(Model().GetVersionText(1), "V300 B300");
}

TEST_F(MachineModelTest, TimedChangesAreAnnouncedAheadAndNoneWhileIdle)
{
    // An idle machine has nothing scheduled and returns no value, which differs from the 0 of a
    // change that is overdue.
    EXPECT_FALSE(Model().MillisecondsToNextChange());
    Model().VendorWrite(631, {0});
    EXPECT_EQ(Model().MillisecondsToNextChange(), kRestartDelayMilliseconds);
    Advance(kRestartDelayMilliseconds);
    EXPECT_EQ(Model().MillisecondsToNextChange(), m_scenario.restartMilliseconds);
    // Moves the clock without Update(), so the change stays pending one millisecond past its time.
    // The unsigned result must stop at 0 and not wrap round to a huge wait.
    m_clock.Advance(m_scenario.restartMilliseconds + 1);
    EXPECT_EQ(Model().MillisecondsToNextChange(), 0u) << "overdue";
}

// Each restart takes its time plus a random extra within the bound, not the same extra each time;
// a write too, and its progress counts over the time it really takes.
TEST_F(MachineModelTest, JitterLengthensEachRestartAndWriteWithinItsBound)
{
    constexpr std::uint32_t kJitter = 400;
    m_scenario.jitterMilliseconds = kJitter;
    std::set<std::uint32_t> outages;
    for (int restart = 0; restart < 20; ++restart) {
        // A new model for each round, so that each one draws its own extra time. They share the
        // fixture's clock and log.
        CMachineModel model(m_scenario, m_clock, m_log);
        model.VendorWrite(631, {0});
        m_clock.Advance(kRestartDelayMilliseconds);
        model.Update();
        // The update has just taken the machine away, so the next change is its return and the
        // time until then is the whole outage.
        const std::optional<std::uint32_t> outage = model.MillisecondsToNextChange();
        ASSERT_TRUE(outage.has_value());
        EXPECT_GE(*outage, m_scenario.restartMilliseconds);
        EXPECT_LE(*outage, m_scenario.restartMilliseconds + kJitter);
        outages.insert(*outage);
    }
    // An extra that was the same each time would leave a single entry in the set.
    EXPECT_GT(outages.size(), 1u);

    ASSERT_TRUE(Controller().StartImageUpdate(0));
    // Adds the whole bound, so the machine has settled whatever extra was drawn.
    Advance(kRestartDelayMilliseconds + m_scenario.restartMilliseconds + kJitter + kSettleMilliseconds);
    ASSERT_EQ(Model().GetState(), kUpdateReady0);
    SendBytes(MakeTestImage(' ', "MAIN V310"));
    const std::optional<std::uint32_t> write = Model().MillisecondsToNextChange();
    ASSERT_TRUE(write.has_value());
    EXPECT_GE(*write, m_scenario.writeMilliseconds);
    EXPECT_LE(*write, m_scenario.writeMilliseconds + kJitter);
    Advance(*write / 2);
    // Halving drops a remainder. For a write of 5301 ms, 2650 have passed, which is 49.99 percent
    // and may read 49.
    EXPECT_NEAR(ProgressOf(Model().GetState()), 50u, 1u);
    // The rest is taken as a difference because an odd time has unequal halves: 2650 and then 2651
    // for 5301.
    Advance(*write - *write / 2);
    EXPECT_EQ(PhaseOf(Model().GetState()), 6u);
}

// ---- faults

struct FaultCase {
    const char* name;
    std::function<void(MachineScenario&)> fault;
    // Milliseconds after the start request, or after the image when there is one.
    bool sendImage;
    std::uint32_t at;
    bool attached;
    // Read from the model itself and not over the port, so it has a value even while the machine
    // is detached.
    std::uint32_t state;
};

class FaultTest : public MachineModelTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    FaultTest() : MachineModelTest([] {
        MachineScenario scenario;
        GetParam().fault(scenario);
        return scenario;
    }()) {}
};

TEST_P(FaultTest, MachineIsAsTheFaultSays)
{
    // Two starting points: with an image, time counts from its arrival in phase 1; without one,
    // from the start request.
    if (GetParam().sendImage) {
        EnterUpdateMode(0);
        SendBytes(MakeTestImage(' ', "BOOT B300"));
    } else {
        Model().VendorWrite(631, {0});
    }
    Advance(GetParam().at);
    EXPECT_EQ(Model().IsAttached(), GetParam().attached);
    EXPECT_EQ(Model().GetState(), GetParam().state);
}

const auto kNoFault = [](MachineScenario&) {};

// Away at 3099 and attached at 3100 pins the return to one millisecond, the restart delay plus the
// restart time. In the write cases 0x32 is 50 percent, reached at 2500 of 5000 ms or at 10000 of
// 20000. Counting down, a quarter of the time (1250 ms) gives 0x4B, which is 75 and not 25. A
// machine that goes away during an image keeps writing: it shows 50 percent while detached and is
// back with the image written.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        FaultCase{"AwayDuringRestart", kNoFault, false, 3099, false, 0},
        FaultCase{"BackInPhase0", kNoFault, false, 3100, true, kUpdateIdle0},
        FaultCase{"ShortRestart", [](MachineScenario& s) { s.restartMilliseconds = 1000; }, false, 1100, true,
                  kUpdateIdle0},
        FaultCase{"BackDirectlyInPhase1", [](MachineScenario& s) { s.returnInPhase1 = true; }, false, 3100, true,
                  kUpdateReady0},
        FaultCase{"NeverBack", [](MachineScenario& s) { s.neverReturnAfterRestart = 1; }, false, 600000, false, 0},
        FaultCase{"HalfWritten", kNoFault, true, 2500, true, 0x82320000},
        FaultCase{"ProgressGoesDown", [](MachineScenario& s) { s.progressGoesDown = true; }, true, 1250, true,
                  0x824B0000},
        FaultCase{"SlowWrite", [](MachineScenario& s) { s.writeMilliseconds = 20000; }, true, 10000, true,
                  0x82320000},
        FaultCase{"FastWrite", [](MachineScenario& s) { s.writeMilliseconds = 1000; }, true, 1000, true,
                  0x86640000},
        FaultCase{"ErrorPhaseAtFirstImage", [](MachineScenario& s) { s.errorPhase = 10; }, true, 0, true,
                  0x8A000000},
        FaultCase{"ErrorPhaseLaterImage",
                  [](MachineScenario& s) {
                      s.errorPhase = 10;
                      // The error phase is kept for the second image. The test sends one, which is
                      // written as usual and reaches phase 6.
                      s.errorImage = 2;
                  },
                  true, 5000, true, 0x86640000},
        FaultCase{"AwayDuringImage", [](MachineScenario& s) { s.detachAtImage = 1; }, true, 2500, false, 0x82320000},
        FaultCase{"BackAfterImageOutageWithImageWritten", [](MachineScenario& s) { s.detachAtImage = 1; }, true, 5500,
                  true, 0x86640000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineModelTest, NeverReturningAfterTheSecondRestartComesBackFromTheFirst)
{
    m_scenario.neverReturnAfterRestart = 2;
    // Uses up the first restart and fails if the machine does not return from it.
    EnterUpdateMode(0);
    // Eight zero bytes ask the machine to leave update mode, which starts the second restart. Ten
    // minutes later it is still away.
    Model().VendorWrite(639, {0, 0, 0, 0, 0, 0, 0, 0});
    Advance(600000);
    EXPECT_FALSE(Model().IsAttached());
}

// The spooler took the second job and aborted it: the machine never saw it and still waits; the
// next job is taken as usual.
TEST_F(MachineModelTest, AnAbortedJobNeverReachesTheMachine)
{
    m_scenario.abortedJobs = {2};
    EnterUpdateMode(0);
    // An empty job counts as job 1 although it brings no image, so the job below is the second and
    // gets aborted.
    Model().ReceiveJob({});
    Model().ReceiveJob(MakeTestImage(' ', "BOOT B300"));
    EXPECT_EQ(Model().GetState(), kUpdateReady0);
    EXPECT_EQ(Events("job-aborted").size(), 1u);
    EXPECT_TRUE(Events("image").empty());

    Model().ReceiveJob(MakeTestImage(' ', "BOOT B300"));
    EXPECT_EQ(Events("image").size(), 1u);
}

// Only a handover by path can be refused (it is not acknowledged): a job's bytes have already
// arrived when the machine sees them. The machine still waits after a refusal and takes the next.
TEST_F(MachineModelTest, ARefusedHandoverIsNotTaken)
{
    m_scenario.refusedJobs = {1};
    EnterUpdateMode(0);
    // Handovers count from 1, so this is the refused one. The caller learns it from the false
    // result, and the next handover is number 2.
    EXPECT_FALSE(Model().ReceiveOutputFile(L""));
    EXPECT_EQ(Model().GetState(), kUpdateReady0);
    EXPECT_EQ(Events("job-refused").size(), 1u);
    EXPECT_TRUE(Events("image").empty());
    EXPECT_TRUE(Model().ReceiveOutputFile(L""));
    EXPECT_EQ(Events("image").size(), 1u);

    // A new machine whose first job comes as its bytes.
    m_pModel.reset();
    // The reset model is rebuilt here with the same scenario and counts its jobs from 1 again. Its
    // first job is taken all the same, because it comes as bytes.
    EnterUpdateMode(0);
    Model().ReceiveJob(MakeTestImage(' ', "BOOT B300"));
    EXPECT_EQ(Events("image").size(), 2u);
    EXPECT_EQ(Events("job-refused").size(), 1u) << "only the first machine's";
}

// The second image is damaged on its way; the first, and what the machine writes, are not.
struct DamageCase {
    const char* name;
    std::function<void(MachineScenario&)> fault;
    // Turns the bytes that were sent into the bytes the machine should have logged.
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> arrives;
    const char* damage;
    const char* why;
};

class DamageTest : public MachineModelTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    DamageTest() : MachineModelTest([] {
        MachineScenario scenario;
        GetParam().fault(scenario);
        return scenario;
    }()) {}
};

TEST_P(DamageTest, TheMachineTakesWhatArrivedAndRefusesItAsADataError)
{
    EnterUpdateMode(0);
    const std::vector<std::uint8_t> boot = MakeTestImage(' ', "BOOT B300", 2000);
    // The first image must pass undamaged, or the test could not show that the fault strikes the
    // second alone.
    Model().ReceiveJob(boot);
    Advance(m_scenario.writeMilliseconds);
    ASSERT_EQ(PhaseOf(Model().GetState()), kPhaseWritten);
    // Bit 31 with unit 0: the machine restarts and waits for the same unit's firmware.
    ASSERT_TRUE(Controller().ContinueImageUpdate(0x80000000));
    Advance(kRestartDelayMilliseconds + m_scenario.restartMilliseconds + kSettleMilliseconds);
    const std::vector<std::uint8_t> firmware = MakeTestImage(' ', "MAIN V310", 2000);
    Model().ReceiveJob(firmware);
    EXPECT_EQ(PhaseOf(Model().GetState()), kPhaseDataError);
    Advance(m_scenario.writeMilliseconds);
    EXPECT_EQ(PhaseOf(Model().GetState()), kPhaseDataError);

    const std::vector<MachineEvent> images = Events("image");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].bytes, boot);
    // An undamaged image has no damage entry at all, so the lookup returns no value and not an
    // empty text.
    EXPECT_EQ(images[0].GetText("damage"), std::nullopt);
    EXPECT_EQ(images[1].bytes, GetParam().arrives(firmware));
    EXPECT_EQ(images[1].GetText("damage"), GetParam().damage);
    EXPECT_EQ(images[1].GetText("outcome"), std::string("data error: ") + GetParam().why);
    EXPECT_EQ(Events("written").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    OnTheWay, DamageTest,
    ::testing::Values(
        // 1023 is the middle of the body (bytes 50 to 1995); the CRC-32s as zlib computes them.
        DamageCase{"FlippedByte", [](MachineScenario& s) { s.flippedByteImage = 2; },
                   [](std::vector<std::uint8_t> image) {
                       image[1023] ^= 0xFF;
                       return image;
                   },
                   "byte 1023 inverted", "body CRC-32 15CC1EB7 where the header says A6803968"},
        DamageCase{"CutShort", [](MachineScenario& s) { s.cutImage = 2; },
                   [](std::vector<std::uint8_t> image) {
                       // The header survives the cut and still announces 2000 bytes. A job has a
                       // known end, so the shortage is reported at once, where a bulk stream would
                       // go on waiting for the rest.
                       image.resize(1000);
                       return image;
                   },
                   "cut to 1000 of 2000 bytes", "1000 bytes where the header announces 2000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineModelTest, ScenarioSetsVersionsSerialAndOffers)
{
    m_scenario.unit0Version = "V400 B400";
    // The offered V500 is above the unit's V400, but B100 is below its B400. The boot program is
    // passed over and the firmware comes first.
    m_scenario.unit0Offer = "V500 B100";
    m_scenario.serial = "SER-9";
    std::wstring text;
    ASSERT_TRUE(Controller().GetVersionText(0, text));
    EXPECT_EQ(text, L"V400 B400");
    std::wstring identity;
    ASSERT_TRUE(Controller().GetDeviceId(identity));
    // The semicolons on both sides make the whole serial match, not just a part of a longer one.
    EXPECT_NE(identity.find(L";SN:SER-9;"), std::wstring::npos);

    EnterUpdateMode(0);
    Model().ReceiveOutputFile(L"");
    const std::vector<MachineEvent> images = Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].GetText("version"), "V500") << "the boot program on offer is not newer";
}

} // namespace
