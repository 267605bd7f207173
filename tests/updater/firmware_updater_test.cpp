/*
 * Exercises CVeskUpdater against a scripted controller service and a fake clock, and the generic
 * CFirmwareUpdater through a minimal derived class. A typical test sets the versions the machine
 * reports, polls a state word into the updater, then calls a query and compares its result, the
 * image marks or the requests the service recorded. The poll has to come first, because version
 * checks, error texts and the restart wait all depend on the last state seen. Texts the updater
 * would show are caught through a replaced message function and a global list.
 */
#include "updater/firmware_updater.h"
#include "updater/vesk_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/message.h"
#include "resources/resource.h"
#include "tests/updater/updater_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Global because CaptureMessage is a plain function with no object to write to. Every
// CCapturedMessages shares it, so two alive at once would mix their texts.
std::vector<std::wstring> g_messages;

void CaptureMessage(const std::wstring& text)
{
    g_messages.push_back(text);
}

// The texts the updater shows, for the lifetime of the object.
class CCapturedMessages {
public:
    // Installs the capture and keeps the function it replaces, then drops texts left by an earlier
    // test. Nested objects must be destroyed in reverse order, or the wrong function is put back.
    CCapturedMessages() : m_pPrevious(SetMessageFunction(&CaptureMessage)) { g_messages.clear(); }
    ~CCapturedMessages() { SetMessageFunction(m_pPrevious); }
    // A copy would put the previous function back while the original is still capturing.
    CCapturedMessages(const CCapturedMessages&) = delete;
    CCapturedMessages& operator=(const CCapturedMessages&) = delete;

    // Refers to the shared list, so the next CCapturedMessages empties what an earlier reference
    // shows.
    const std::vector<std::wstring>& Texts() const { return g_messages; }

private:
    MessageFunction m_pPrevious;
};

// The needsInstall flags in table row order: main unit boot, main unit firmware, changer boot,
// changer firmware. The expected vectors below use the same order.
std::vector<bool> Marks(const CVeskUpdater& updater)
{
    std::vector<bool> marks;
    for (const FirmwareImage& image : updater.GetImages()) {
        marks.push_back(image.needsInstall);
    }
    return marks;
}

TEST(VeskUpdaterConstruction, ConnectsTheMachineUnlessTheMonitorRuns)
{
    for (const bool monitorRunning : {false, true}) {
        SCOPED_TRACE(monitorRunning ? "monitor running" : "monitor stopped");
        CScriptedService service;
        // Set before the updater exists, since the constructor itself decides whether to connect.
        service.SetMonitorRunning(monitorRunning);
        CVeskUpdater updater(kDeviceName, kConnectionUsb);
        if (monitorRunning) {
            EXPECT_THAT(service.Calls(), IsEmpty());
        } else {
            EXPECT_THAT(service.Calls(), ElementsAre(ServiceCall{ServiceOp::Connect, 1, kDeviceName, {}}));
        }
        EXPECT_EQ(updater.GetModelName(), L"TRV-61KZ");
        EXPECT_EQ(updater.GetLastState(), kNoState);
        EXPECT_EQ(updater.GetInstallCount(), 1);
        EXPECT_EQ(updater.GetInstallStep(), 0);
        EXPECT_EQ(updater.GetCurrentImage(), -1);
        EXPECT_FALSE(updater.IsWaiting());
        EXPECT_FALSE(updater.IsFinished());
        EXPECT_FALSE(updater.IsResuming());
    }
}

TEST_F(UpdaterTest, LoadsTheShippedImagesWithoutCopyingThem)
{
    const std::array<int, 4> resourceIds = {129, 130, 131, 132};
    const std::array<const wchar_t*, 4> versions = {L"B300", L"V310", L"B300", L"V300"};
    for (std::size_t row = 0; row < resourceIds.size(); ++row) {
        SCOPED_TRACE(resourceIds[row]);
        const FirmwareImage& image = updater.GetImages()[row];
        const auto resource = FindResource("KFW", resourceIds[row]);
        ASSERT_TRUE(resource);
        // Equal addresses, not just equal bytes, show that the image points into the resource.
        EXPECT_EQ(image.data, resource->data());
        EXPECT_EQ(static_cast<std::size_t>(image.size), resource->size());
        // Rows 0 and 1 belong to the main unit, 2 and 3 to the changer; the odd row of each pair
        // is the main firmware, the even one the boot program.
        EXPECT_EQ(image.unitId, row < 2 ? kMainUnitId : kChangerUnitId);
        EXPECT_EQ(image.isMain, row == 1 || row == 3);
        EXPECT_EQ(image.version, versions[row]);
        EXPECT_FALSE(image.needsInstall);
        EXPECT_FALSE(image.force);
    }
    EXPECT_EQ(updater.GetInstallVersion(), L"V310");
}

// Two state words polled in turn and the mask expected for the second. From the top, the word
// holds the mode in 4 bits, the phase in 4, the percentage in 8 and the unit in 8; changes in the
// lowest byte are not reported.
struct ChangeCase {
    std::uint32_t previous;
    std::uint32_t current;
    std::uint32_t mask;
};

void PrintTo(const ChangeCase& change, std::ostream* out)
{
    *out << std::hex << change.previous << " -> " << change.current;
}

// UpdaterTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class ChangeMaskTest : public UpdaterTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeMaskTest, NamesTheFieldsThatChanged)
{
    // This poll just sets the word to compare with; its own mask is of no interest.
    PollState(GetParam().previous);
    EXPECT_EQ(PollState(GetParam().current), GetParam().mask);
    EXPECT_EQ(updater.GetLastState(), GetParam().current);
}

// A changed field is reported with all its bits: going from 0 to 50 percent gives 0x00FF0000, not
// the bits that differ. The fields below the mode count when the new word is in update mode, so
// leaving it from phase 6, unit 1, 100 percent reports the mode alone.
INSTANTIATE_TEST_SUITE_P(StateWords, ChangeMaskTest,
    testing::Values(
        ChangeCase{kNormalState, kNormalState, 0},
        // Outside update mode only the mode counts.
        ChangeCase{kNormalState, 0x0F12FF34, 0},
        ChangeCase{kNormalState, UpdateMode(0), 0xF0000000},
        ChangeCase{UpdateMode(6, 1, 100), kNormalState, 0xF0000000},
        ChangeCase{UpdateMode(1), UpdateMode(1, 0, 50), 0x00FF0000},
        ChangeCase{UpdateMode(1, 0, 50), UpdateMode(6, 1, 50), 0x0F00FF00},
        ChangeCase{UpdateMode(1), UpdateMode(1) | 0xFF, 0},
        ChangeCase{UpdateMode(1), 0x71000000, 0xF0000000},
        // A missing word reads as all ones in every field.
        ChangeCase{kNoState, kNormalState, 0xF0000000},
        ChangeCase{kNoState, UpdateMode(1, 1), 0xFFFFFF00},
        ChangeCase{kNoState, UpdateMode(15, 0xFF, 0xFF), 0xF0000000},
        ChangeCase{UpdateMode(1), kNoState, 0xF0000000}));

TEST_F(UpdaterTest, RestartWaitEndsWhenTheMachineAnswersAgain)
{
    PollState(UpdateMode(6));
    updater.ContinueUpdate(0);
    EXPECT_THAT(service.Calls(), ElementsAre(ContinueRequest(0)));
    EXPECT_TRUE(updater.IsWaiting());
    for (int poll = 0; poll < 3; ++poll) {
        // Losing the machine is itself a change of state, but it is the expected part of a restart
        // and must not end the wait.
        PollState(kNoState);
        EXPECT_TRUE(updater.IsWaiting());
    }
    PollState(kNormalState);
    EXPECT_FALSE(updater.IsWaiting());
}

// The fake clock starts just before the tick count wraps, so the wait also spans the wrap.
TEST_F(UpdaterTest, RestartWaitWithoutChangeEndsOnlyAfterItsTime)
{
    // The first round must end its wait, so that the second starts a new one with the machine
    // already away.
    for (const std::uint32_t state : {UpdateMode(6), kNoState}) {
        SCOPED_TRACE(state);
        PollState(state);
        updater.ContinueUpdate(0);
        // Exactly the timeout still counts as waiting; one millisecond more ends it.
        clock.Advance(kRestartWaitTimeout);
        PollState(state);
        EXPECT_TRUE(updater.IsWaiting());
        clock.Advance(1);
        PollState(state);
        EXPECT_FALSE(updater.IsWaiting());
    }
}

// The text each unit reports, firmware token first and boot token second, with the outcome
// expected. The marks go by table row, so the boot program comes first there.
struct VersionCase {
    const char* name;
    std::wstring mainUnit;
    std::wstring changer;
    std::vector<bool> marks;
    bool comparable;
    int installCount;
};

void PrintTo(const VersionCase& versions, std::ostream* out)
{
    *out << versions.name;
}

class VersionCheckTest : public UpdaterTest, public testing::WithParamInterface<VersionCase> {};

// Images: B300 V310 on the main unit, B300 V300 on the changer.
TEST_P(VersionCheckTest, MarksOnlyImagesAboveTheMachinesVersion)
{
    SetMachineVersions(GetParam().mainUnit, GetParam().changer);
    PollState(kNormalState);
    EXPECT_EQ(updater.CheckVersions(), GetParam().comparable);
    EXPECT_EQ(Marks(updater), GetParam().marks);
    EXPECT_EQ(updater.GetInstallCount(), GetParam().installCount);
    // A count of 0 is not enough: unreadable versions also give 0, and must not pass for a machine
    // that is up to date.
    EXPECT_EQ(updater.IsUpToDate(), GetParam().comparable && GetParam().installCount == 0);
}

// Tokens compare by character, not as numbers: B2999 is below B300 because '2' is below '3' at the
// second place, and V2FF is below V300 for the same reason.
INSTANTIATE_TEST_SUITE_P(MachineVersions, VersionCheckTest,
    testing::Values(
        VersionCase{"Equal", L"V310 B300", L"V300 B300", {false, false, false, false}, true, 0},
        VersionCase{"Higher", L"V400 B301", L"V310 B900", {false, false, false, false}, true, 0},
        VersionCase{"MainFirmwareLower", L"V300 B300", L"V300 B300", {false, true, false, false}, true, 1},
        VersionCase{"AllLower", L"V200 B200", L"V200 B200", {true, true, true, true}, true, 4},
        VersionCase{"ChangerFirmwareLower", L"V310 B300", L"V2FF B300", {false, false, false, true}, true, 1},
        VersionCase{"BootLowerOnly", L"V310 B2", L"V300 B2999", {true, false, true, false}, true, 2},
        // A short token is padded with zero code units, so it is lower than the longer image token.
        VersionCase{"ShortBootToken", L"V310 B30", L"V300 B300", {true, false, false, false}, true, 1},
        // UTF-16LE in memory order: U+0141 is 41 01, below 'B' (42 00) on its first byte.
        VersionCase{"ComparedInMemoryOrder", L"V310 \u0141300", L"V300 \u0142300", {true, false, false, false}, true, 1},
        // Nothing is marked when any version is unreadable: an image marked then would be sent
        // though the count says there is none.
        VersionCase{"ChangerUnreadable", L"V300 B300", L"", {false, false, false, false}, false, 0},
        VersionCase{"BootHalfMissing", L"V200", L"V300 B300", {false, false, false, false}, false, 0},
        VersionCase{"NothingReadable", L"", L"", {false, false, false, false}, false, 0}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(UpdaterTest, VersionCheckAsksEachUnitForBothHalves)
{
    SetMachineVersions(L"V310 B300", L"V300 B300");
    PollState(kNormalState);
    ASSERT_TRUE(updater.CheckVersions());
    // Two requests per unit, one for each half of its version text, main unit first.
    EXPECT_THAT(service.Calls(), ElementsAre(VersionRequest(0), VersionRequest(0), VersionRequest(1), VersionRequest(1)));
}

TEST_F(UpdaterTest, VersionCheckFailsWithoutAMachine)
{
    SetMachineVersions(L"V300 B300", L"V300 B300");
    // The service has older versions ready to report, so the failure comes from the missing state
    // word and not from the texts.
    PollState(kNoState);
    EXPECT_FALSE(updater.CheckVersions());
    EXPECT_EQ(updater.GetInstallCount(), 0);
    EXPECT_EQ(updater.GetCurrentVersion(), L"");
    EXPECT_FALSE(updater.IsUpToDate());
}

TEST_F(UpdaterTest, ForcedImageIsMarkedWhateverTheVersions)
{
    SetMachineVersions(L"V310 B300", L"V300 B300");
    // No shipped row is forced; the flag is the table's to set.
    const_cast<FirmwareImage&>(updater.GetImages()[2]).force = true;
    PollState(kNormalState);
    EXPECT_TRUE(updater.CheckVersions());
    // Every version equals its image here, so the single mark and the count of 1 come from the
    // force flag on row 2, the changer's boot program.
    EXPECT_EQ(Marks(updater), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(updater.GetInstallCount(), 1);
}

struct CurrentVersionCase {
    std::uint32_t state;
    std::wstring version;
};

void PrintTo(const CurrentVersionCase& current, std::ostream* out)
{
    *out << std::hex << current.state;
}

class CurrentVersionTest : public UpdaterTest, public testing::WithParamInterface<CurrentVersionCase> {};

TEST_P(CurrentVersionTest, FollowsTheStateWord)
{
    // Both units have readable versions, so an empty or dashed result below comes from the state
    // word.
    SetMachineVersions(L"V310 B300", L"V300 B300");
    PollState(GetParam().state);
    EXPECT_EQ(updater.GetCurrentVersion(), GetParam().version);
}

// In update mode the phase and unit decide: phase 0 on unit 0 gives the version whatever the
// percentage and low byte, phase 1 on unit 0 or 1 gives dashes, and the other update mode words
// here give an empty text.
INSTANTIATE_TEST_SUITE_P(StateWords, CurrentVersionTest,
    testing::Values(
        CurrentVersionCase{kNormalState, L"V310"},
        CurrentVersionCase{0x0F12FF34, L"V310"},
        CurrentVersionCase{UpdateMode(0), L"V310"},
        CurrentVersionCase{UpdateMode(0, 0, 80) | 0x7F, L"V310"},
        CurrentVersionCase{UpdateMode(0, 1), L""},
        CurrentVersionCase{UpdateMode(1), L"----"},
        CurrentVersionCase{UpdateMode(1, 1, 30), L"----"},
        CurrentVersionCase{UpdateMode(1, 2), L""},
        CurrentVersionCase{UpdateMode(6), L""},
        CurrentVersionCase{0x10000000, L""},
        CurrentVersionCase{kNoState, L""}));

// While the machine works on an update its versions are not asked for.
TEST_F(UpdaterTest, IsNotUpToDateDuringAnUpdate)
{
    SetMachineVersions(L"V310 B300", L"V300 B300");
    for (const std::uint32_t state : {UpdateMode(1, 1), UpdateMode(6), UpdateMode(8)}) {
        SCOPED_TRACE(state);
        PollState(state);
        EXPECT_FALSE(updater.IsUpToDate());
        EXPECT_EQ(updater.GetInstallCount(), 0);
    }
    EXPECT_THAT(service.Calls(), IsEmpty());
    // Phase 0 does allow the version requests. GetCurrentVersion is empty for this word, yet the
    // result is true: this class compares the images with the units' versions, not the current
    // version text.
    PollState(UpdateMode(0, 1));
    EXPECT_TRUE(updater.IsUpToDate());
}

TEST_F(UpdaterTest, ErrorTextNamesTheErrorPhases)
{
    // Indexed by phase: 8 and 9 are data errors, 10 to 12 device errors, and the rest have no
    // text.
    const std::array<const wchar_t*, 16> texts = {L"", L"", L"", L"", L"", L"", L"", L"", L"DATA ERROR",
        L"DATA ERROR", L"DEVICE ERROR", L"DEVICE ERROR", L"DEVICE ERROR", L"", L"", L""};
    for (std::uint32_t phase = 0; phase < texts.size(); ++phase) {
        PollState(UpdateMode(phase));
        EXPECT_EQ(updater.GetErrorText(), texts[phase]) << "phase " << phase;
    }
}

TEST_F(UpdaterTest, ErrorCodeComesFromTheMachine)
{
    service.SetErrorCode(0x1234, 0xABCD);
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    EXPECT_TRUE(updater.GetErrorCode(first, second));
    EXPECT_EQ(first, 0x1234);
    EXPECT_EQ(second, 0xABCD);

    service.SetState(kNoState);
    // The variables still hold the codes read above, so the zeros show that a failed call clears
    // both outputs.
    EXPECT_FALSE(updater.GetErrorCode(first, second));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(UpdaterTest, InstallVersionsReportListsEveryImage)
{
    CCapturedMessages messages;
    updater.ShowInstallVersions();
    // The install version comes first, then a line per image with its unit, its version and a
    // number that is 0 while nothing is marked or forced.
    EXPECT_THAT(messages.Texts(), ElementsAre(L"V310\n0 B300 0\n0 V310 0\n1 B300 0\n1 V300 0\n"));
}

TEST_F(UpdaterTest, VersionTableReportShowsMachineAndImageVersions)
{
    SetMachineVersions(L"V300 B300", L"V300 B200");
    PollState(kNormalState);
    ASSERT_TRUE(updater.CheckVersions());
    CCapturedMessages messages;
    updater.ShowVersionTable();
    // The second report has no machine to ask, so its versions turn to dashes, while the stars
    // stay: they come from the marks the earlier check left in the table.
    service.SetState(kNoState);
    updater.ShowVersionTable();
    EXPECT_THAT(messages.Texts(),
        ElementsAre(L"  current - install\n  0 B300 - B300\n* 0 V300 - V310\n* 1 B200 - B300\n  1 V300 - V300\n",
            L"  current - install\n  0 ---- - B300\n* 0 ---- - V310\n* 1 ---- - B300\n  1 ---- - V300\n"));
}

// The generic updater leaves everything about the machine to a derived class.
class CBareUpdater final : public CFirmwareUpdater {
public:
    CBareUpdater(std::wstring current, std::wstring install)
        : CFirmwareUpdater(L"Model"), m_strCurrent(std::move(current)), m_strInstall(std::move(install))
    {
    }

    // Returns fixed values throughout, so the base class methods under test have just the two
    // version texts to work with.
    bool GetErrorCode(std::uint16_t&, std::uint16_t&) override { return false; }
    std::wstring GetCurrentVersion() override { return m_strCurrent; }
    std::wstring GetInstallVersion() override { return m_strInstall; }
    bool StartInstall() override { return false; }
    std::uint32_t ReadState() override { return kNoState; }
    void ContinueUpdate(std::uint32_t) override {}

private:
    std::wstring m_strCurrent;
    std::wstring m_strInstall;
};

TEST(FirmwareUpdaterBase, IsUpToDateWhenTheFirstFourCharactersAgree)
{
    struct Case {
        const wchar_t* current;
        const wchar_t* install;
        bool upToDate;
    };
    // "V310 B300" agrees with "V310" because the comparison stops after four characters; "V31" is
    // too short to agree, and an empty text does not count as a match.
    for (const Case& versions : {Case{L"V310", L"V310", true}, Case{L"V310 B300", L"V310", true},
             Case{L"V300", L"V310", false}, Case{L"", L"V310", false}, Case{L"V31", L"V310", false}}) {
        CBareUpdater updater(versions.current, versions.install);
        EXPECT_EQ(updater.IsUpToDate(), versions.upToDate) << "current " << testing::PrintToString(versions.current);
    }
}

// The base class has no images to list, so each report shows a single text telling the derived
// class to show the versions itself.
TEST(FirmwareUpdaterBase, DiagnosticReportsAskForADerivedClass)
{
    CCapturedMessages messages;
    CBareUpdater updater(L"", L"");
    updater.ShowInstallVersions();
    updater.ShowVersionTable();
    EXPECT_THAT(messages.Texts(),
        ElementsAre(L"派生クラスで、インストールするバージョンを表示してください",
            L"派生クラスで、インストールするバージョンと本体のバージョンを表示してください"));
}

} // namespace
