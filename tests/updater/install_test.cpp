// Whole installs without a window: the real updater, controller service and monitor thread, over
// the simulated USB port, against the simulated machine program. Each case asserts from the
// machine's own log what it was given, and what it reports afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "protocol/controller_service.h"
#include "tests/simulation/notice_recorder.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/headless_install.h"
#include "tests/support/machine_log.h"
#include "tests/support/machine_process.h"
#include "updater/vesk_updater.h"

namespace {

// A restart long enough for the monitor to see the machine away; short writes.
const std::vector<std::string> kQuickMachine = {"--restart-ms", "700", "--write-ms", "300"};
constexpr int kMaxTicks = 200;
constexpr int kMainUnit = 0;

class HeadlessInstallTest : public ::testing::Test {
protected:
    ~HeadlessInstallTest() override
    {
        DisconnectMachine();
        RemoveAccessLockFile(DeviceName());
    }

    void StartMachine(std::vector<std::string> options)
    {
        options.insert(options.end(), kQuickMachine.begin(), kQuickMachine.end());
        options.insert(options.begin(), {"--name", m_name});
        m_machine = std::make_unique<CMachineProcess>(options);
        ASSERT_TRUE(m_machine->IsReady());
        ASSERT_TRUE(UseSimulatedMachine(m_notices.Target()));
        m_updater = std::make_unique<CVeskUpdater>(DeviceName(), kConnectionTypeUSB);
        ASSERT_TRUE(m_updater->LoadImages());
        m_updater->SetCurrentImage(-1);
    }
    SInstallResult Install() { return CHeadlessInstall(*m_updater, kMaxTicks).Run(); }
    // Polls the service's status once a cycle until it satisfies the condition.
    bool WaitForMachineState(const std::function<bool(std::uint32_t)>& condition)
    {
        for (int tick = 0; tick < kMaxTicks; ++tick) {
            const std::uint32_t state = GetMachineStatus().state;
            if (state != kNoStatus && condition(state)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kMonitorInterval));
        }
        return false;
    }

    std::wstring DeviceName() const { return std::wstring(m_name.begin(), m_name.end()); }
    std::wstring MachineVersion(int unit)
    {
        std::wstring text;
        GetMachineVersionText(text, unit);
        return text;
    }
    // "unit kind version outcome" of every image the machine was given, in order.
    std::vector<std::string> ImagesTaken()
    {
        EXPECT_TRUE(CatchUpWithMachineLog(*m_machine, kMainUnit));
        return ImagesTakenBy(*m_machine);
    }

    const std::string m_name = "install test " + std::to_string(getpid());
    CNoticeRecorder m_notices;
    std::unique_ptr<CMachineProcess> m_machine;
    std::unique_ptr<CVeskUpdater> m_updater;
};

TEST_F(HeadlessInstallTest, AllFourImagesGoToAMachineAtTheOldestVersions)
{
    StartMachine({});
    const SInstallResult result = Install();
    ASSERT_EQ(result.outcome, InstallOutcome::kInstalled) << "after " << result.ticks << " ticks";
    EXPECT_EQ(result.currentVersion, L"V310");
    EXPECT_EQ(result.installCount, 4);
    EXPECT_EQ(m_updater->GetInstallStep(), 3);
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
    const SInstallResult result = Install();
    EXPECT_EQ(result.outcome, versions.outcome) << "after " << result.ticks << " ticks";
    EXPECT_EQ(ImagesTaken(), versions.images);
    EXPECT_EQ(MachineVersion(0), versions.finalUnit0);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, InstallVersionTest,
    ::testing::Values(SVersionCase{"OnlyTheMainFirmwareIsOlder", "V300 B300", "V300 B300", InstallOutcome::kInstalled,
                                   {"0 firmware V310 writing"}, L"V310 B300"},
                      SVersionCase{"UpToDate", "V310 B300", "V300 B300", InstallOutcome::kUpToDate, {}, L"V310 B300"},
                      SVersionCase{"Newer", "V400 B400", "V400 B400", InstallOutcome::kUpToDate, {}, L"V400 B400"}),
    [](const ::testing::TestParamInfo<SVersionCase>& info) { return std::string(info.param.name); });

TEST_F(HeadlessInstallTest, AMachineThatStaysAwayAfterARestartIsReportedLost)
{
    StartMachine({"--never-return-after", "1"});
    const SInstallResult result = Install();
    EXPECT_EQ(result.outcome, InstallOutcome::kDisconnected);
    EXPECT_TRUE(ImagesTaken().empty());
    EXPECT_EQ(m_machine->Events("restart").size(), 1U);
}

TEST_F(HeadlessInstallTest, AnErrorPhaseEndsTheInstallWithItsText)
{
    StartMachine({"--error-phase", "9", "--error-image", "2"});
    const SInstallResult result = Install();
    EXPECT_EQ(result.outcome, InstallOutcome::kFailed);
    EXPECT_EQ(result.errorText, L"DATA ERROR");
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 error phase 9"}));
    EXPECT_FALSE(m_updater->IsFinished());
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

    const SInstallResult result = Install();
    EXPECT_EQ(result.outcome, InstallOutcome::kInstalled) << "after " << result.ticks << " ticks";
    EXPECT_TRUE(m_updater->IsFinished());
    const std::vector<std::string> images = ImagesTaken();
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.front().rfind("1 ", 0), 0U) << "the changer's image came first";
    EXPECT_EQ(m_machine->Events("restart").size(), 1 + images.size())
        << "the test's own start request, then one restart after each image (continue or finish) and none "
           "for a start request of the installer";
    EXPECT_EQ(MachineVersion(1), L"V300 B300");
}

} // namespace
