// Whole installs through the install session, as the terminal front end runs them: the real
// updater, controller service and monitor thread, over the simulated USB port, against the
// simulated machine program. Each case asserts from the machine's own log what it was given, and
// what it reports afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/controller_service.h"
#include "tests/support/machine_log.h"
#include "tests/support/simulated_install.h"

namespace {

class HeadlessInstallTest : public ::testing::Test {
protected:
    void StartMachine(std::vector<std::string> options) { ASSERT_TRUE(m_install.StartMachine(std::move(options))); }
    SSessionRun Install(const PollAction& onPoll = nullptr) { return m_install.Install(onPoll); }
    bool WaitForMachineState(const std::function<bool(std::uint32_t)>& condition)
    {
        return m_install.WaitForMachineState(condition);
    }
    std::wstring MachineVersion(int unit) { return m_install.MachineVersion(unit); }
    std::vector<std::string> ImagesTaken() { return m_install.ImagesTaken(); }

    CSimulatedInstall m_install;
};

// The state word is being written, whatever the image.
bool IsWriting(std::uint32_t state)
{
    return state != kNoStatus && StateMode(state) == kModeUpdate && StatePhase(state) > kPhaseReady &&
           StatePhase(state) < kPhaseWritten;
}

TEST_F(HeadlessInstallTest, AllFourImagesGoToAMachineAtTheOldestVersions)
{
    StartMachine({});
    // "step/count row" of every image in work the polls reported, once each; the rows reported
    // as written (phase 6), once each; how many polls came before the start request, and whether
    // the finishing stage was reported.
    std::vector<std::string> stepsReported;
    std::vector<int> writtenRows;
    int startingPolls = 0;
    bool finishingReported = false;
    const SSessionRun run = Install([&](CInstallSession&, const SInstallProgress& progress) {
        if (progress.stage == InstallStage::kStarting) {
            EXPECT_TRUE(stepsReported.empty());
            ++startingPolls;
            return;
        }
        if (progress.stage == InstallStage::kFinishing) {
            finishingReported = true;
            return;
        }
        const std::string step = std::to_string(progress.step) + "/" + std::to_string(progress.count) + " " +
                                 std::to_string(progress.row);
        if (stepsReported.empty() || stepsReported.back() != step) {
            stepsReported.push_back(step);
        }
        const bool written = progress.state != kNoStatus && StateMode(progress.state) == kModeUpdate &&
                             StatePhase(progress.state) == kPhaseWritten;
        if (written && (writtenRows.empty() || writtenRows.back() != progress.row)) {
            writtenRows.push_back(progress.row);
        }
    });
    ASSERT_EQ(run.outcome, InstallOutcome::kInstalled) << "after " << run.install.polls << " polls";
    EXPECT_EQ(stepsReported, (std::vector<std::string>{"1/4 0", "2/4 1", "3/4 2", "4/4 3"}));
    // The image written, not the one the updater has already moved on to.
    EXPECT_EQ(writtenRows, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(startingPolls, 1);
    EXPECT_TRUE(finishingReported);
    EXPECT_EQ(run.install.currentVersion, L"V310");
    EXPECT_EQ(run.install.remainingCount, 0);
    EXPECT_EQ(run.check.installCount, 4);
    EXPECT_EQ(m_install.Updater().GetInstallStep(), 3);
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 writing",
                                                        "1 boot program B300 writing", "1 firmware V300 writing"}));
    EXPECT_EQ(MachineVersion(0), L"V310 B300");
    EXPECT_EQ(MachineVersion(1), L"V300 B300");
}

struct SVersionCase {
    const char* name;
    const char* unit0;
    const char* unit1;
    InstallOutcome outcome;
    std::vector<ImageAction> actions;  // of the four images, as the check found them
    std::vector<std::string> images;
    const wchar_t* finalUnit0;
};

void PrintTo(const SVersionCase& versions, std::ostream* out)
{
    *out << versions.name;
}

class InstallVersionTest : public HeadlessInstallTest, public ::testing::WithParamInterface<SVersionCase> {};

// Only what is older than the program's image is installed; nothing is ever downgraded.
TEST_P(InstallVersionTest, OnlyOlderImagesAreInstalled)
{
    const SVersionCase& versions = GetParam();
    StartMachine({"--unit0", versions.unit0, "--unit1", versions.unit1});
    const SSessionRun run = Install();
    EXPECT_EQ(run.outcome, versions.outcome) << "after " << run.install.polls << " polls";
    std::vector<ImageAction> actions;
    for (const SImageCheck& image : run.check.images) {
        actions.push_back(image.action);
    }
    EXPECT_EQ(actions, versions.actions);
    EXPECT_EQ(ImagesTaken(), versions.images);
    EXPECT_EQ(MachineVersion(0), versions.finalUnit0);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, InstallVersionTest,
    ::testing::Values(SVersionCase{"OnlyTheMainFirmwareIsOlder", "V300 B300", "V300 B300", InstallOutcome::kInstalled,
                                   {ImageAction::kKeepSame, ImageAction::kInstall, ImageAction::kKeepSame,
                                    ImageAction::kKeepSame},
                                   {"0 firmware V310 writing"}, L"V310 B300"},
                      SVersionCase{"UpToDate", "V310 B300", "V300 B300", InstallOutcome::kUpToDate,
                                   std::vector<ImageAction>(4, ImageAction::kKeepSame), {}, L"V310 B300"},
                      SVersionCase{"Newer", "V400 B400", "V400 B400", InstallOutcome::kUpToDate,
                                   std::vector<ImageAction>(4, ImageAction::kKeepNewer), {}, L"V400 B400"}),
    [](const ::testing::TestParamInfo<SVersionCase>& info) { return std::string(info.param.name); });

TEST_F(HeadlessInstallTest, AMachineThatStaysAwayAfterARestartIsReportedLost)
{
    StartMachine({"--never-return-after", "1"});
    const SSessionRun run = Install();
    EXPECT_EQ(run.outcome, InstallOutcome::kDisconnected);
    EXPECT_TRUE(ImagesTaken().empty());
    EXPECT_EQ(m_install.Machine().Events("restart").size(), 1U);
}

TEST_F(HeadlessInstallTest, AnErrorPhaseEndsTheInstallWithItsText)
{
    StartMachine({"--error-phase", "9", "--error-image", "2"});
    const SSessionRun run = Install();
    EXPECT_EQ(run.outcome, InstallOutcome::kFailed);
    EXPECT_EQ(run.install.errorText, L"DATA ERROR");
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 error phase 9"}));
    EXPECT_FALSE(m_install.Updater().IsFinished());
}

// Asked to stop while the machine writes the main unit's firmware: that image is completed, no
// further image is started, and the update is ended with the finish request, leaving the machine
// in normal operation with what it was given.
TEST_F(HeadlessInstallTest, AStopRequestLetsTheImageInWorkCompleteAndEndsTheUpdate)
{
    StartMachine({"--write-ms", "1500"});
    bool requested = false;
    const SSessionRun run = Install([&](CInstallSession& session, const SInstallProgress& progress) {
        if (!requested && progress.row == 1 && IsWriting(progress.state)) {
            session.RequestStop();
            requested = true;
        }
    });
    ASSERT_TRUE(requested) << "the main firmware was never seen being written";
    EXPECT_EQ(run.outcome, InstallOutcome::kStopped);
    EXPECT_TRUE(m_install.Updater().IsStopped());
    EXPECT_EQ(run.install.currentVersion, L"V310");
    EXPECT_EQ(run.install.remainingCount, 2);
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 writing"}));
    EXPECT_EQ(m_install.Machine().Events("written").size(), 2U);
    // The continue request that started the main firmware, then the finish request (value 0).
    std::vector<std::string> continueValues;
    for (const std::string& line : m_install.Machine().Events("request")) {
        if (JsonNumber(line, "code") == kRequestContinueImageUpdate) {
            const std::string bytes = JsonText(line, "bytes");
            continueValues.push_back(bytes.substr(bytes.size() - 8));
        }
    }
    EXPECT_EQ(continueValues, (std::vector<std::string>{"00000080", "00000000"}));
    EXPECT_EQ(MachineVersion(0), L"V310 B300");
    EXPECT_EQ(MachineVersion(1), L"V200 B200");
}

// The machine was left waiting for the changer's image; the install hands it over at once, without
// a start request, and then goes on with whatever the versions still ask for.
TEST_F(HeadlessInstallTest, AnUpdateTheMachineIsAlreadyWaitingForIsResumed)
{
    StartMachine({"--unit0", "V310 B300"});
    ASSERT_TRUE(WaitForMachineState([](std::uint32_t) { return true; }));
    ASSERT_TRUE(StartImageUpdate(1));
    ASSERT_TRUE(WaitForMachineState(
        [](std::uint32_t state) { return StateMode(state) == kModeUpdate && StatePhase(state) == kPhaseReady; }));

    const SSessionRun run = Install();
    EXPECT_EQ(run.outcome, InstallOutcome::kInstalled) << "after " << run.install.polls << " polls";
    EXPECT_EQ(run.check.currentVersion, L"----");
    EXPECT_TRUE(m_install.Updater().IsFinished());
    const std::vector<std::string> images = ImagesTaken();
    // The changer's firmware the machine waited for first, and once only: it is not sent again when
    // the versions, which change only at the final restart, are compared after it.
    EXPECT_EQ(images, (std::vector<std::string>{"1 firmware V300 writing", "1 boot program B300 writing"}));
    EXPECT_EQ(m_install.Machine().Events("restart").size(), 1 + images.size())
        << "the test's own start request, then one restart after each image (continue or finish) and none "
           "for a start request of the installer";
    EXPECT_EQ(MachineVersion(1), L"V300 B300");
}

} // namespace
