// The install session's check and its stop before the start, against the scripted controller
// service under the fake clock: what it decides from the machine's state and versions.
#include "updater/install_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "tests/updater/updater_fixture.h"

namespace {

using testing::IsEmpty;

struct SCheckCase {
    const char* name;
    std::uint32_t state;
    const wchar_t* mainUnit;  // null: the unit's version cannot be read
    const wchar_t* changer;
    InstallOutcome outcome;
    int installCount;
    const wchar_t* currentVersion;
    std::vector<ImageAction> actions;  // of the images in table order, when compared
};

void PrintTo(const SCheckCase& check, std::ostream* out)
{
    *out << check.name;
}

class SessionCheckTest : public UpdaterTest, public testing::WithParamInterface<SCheckCase> {};

TEST_P(SessionCheckTest, DecidesFromTheMachinesStateAndVersions)
{
    const SCheckCase& c = GetParam();
    service.SetState(c.state);
    if (c.mainUnit != nullptr) {
        service.SetVersionText(kMainUnitId, c.mainUnit);
    }
    if (c.changer != nullptr) {
        service.SetVersionText(kChangerUnitId, c.changer);
    }
    const SMachineCheck check = CInstallSession(updater).Check();
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.installCount, c.installCount);
    EXPECT_EQ(check.currentVersion, c.currentVersion);
    std::vector<ImageAction> actions;
    for (const SImageCheck& image : check.images) {
        actions.push_back(image.action);
    }
    EXPECT_EQ(actions, c.actions);
}

constexpr ImageAction kInstall = ImageAction::kInstall;
constexpr ImageAction kSame = ImageAction::kKeepSame;
constexpr ImageAction kNewer = ImageAction::kKeepNewer;

INSTANTIATE_TEST_SUITE_P(
    Machines, SessionCheckTest,
    testing::Values(
        SCheckCase{"AllOlder", kNormalState, L"V200 B200", L"V200 B200", InstallOutcome::kNeedsInstall, 4, L"V200",
                   {kInstall, kInstall, kInstall, kInstall}},
        // A newer boot program in the machine stays; so does everything equal.
        SCheckCase{"SameOrNewer", kNormalState, L"V310 B400", L"V300 B300", InstallOutcome::kUpToDate, 0, L"V310",
                   {kNewer, kSame, kSame, kSame}},
        SCheckCase{"OnlyTheChangerBootProgramOlder", kNormalState, L"V310 B300", L"V300 B200",
                   InstallOutcome::kNeedsInstall, 1, L"V310", {kSame, kSame, kInstall, kSame}},
        // The wizard would go on to an install that sends nothing; the session says so instead.
        SCheckCase{"ChangerUnreadable", kNormalState, L"V200 B200", nullptr, InstallOutcome::kVersionUnreadable, 0,
                   L"V200", {}},
        SCheckCase{"WaitingForTheChangersImage", UpdateMode(1, 1), L"V200 B200", L"V200 B200",
                   InstallOutcome::kNeedsInstall, 0, L"----", {}},
        SCheckCase{"InTheMiddleOfAWrite", UpdateMode(2), L"V200 B200", L"V200 B200",
                   InstallOutcome::kVersionUnreadable, 0, L"", {}}),
    [](const testing::TestParamInfo<SCheckCase>& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, ACheckGivesUpOnAMachineThatDoesNotAnswerWithinTheAnswerTime)
{
    service.SetState(kNoState);
    service.SetFailureCause(FailureCause::kAccessDenied);
    const SMachineCheck check = CInstallSession(updater).Check();
    EXPECT_EQ(check.outcome, InstallOutcome::kNoMachine);
    // Why the service could not reach it, as the front ends tell it.
    EXPECT_EQ(check.cause, FailureCause::kAccessDenied);
    EXPECT_GE(clock.Slept(), kMachineAnswerTimeout);
    EXPECT_LT(clock.Slept(), kMachineAnswerTimeout + 2 * kSessionPollInterval);
    EXPECT_THAT(service.Calls(), IsEmpty());
}

// The handler's first poll comes before the start request: a stop asked for there sends nothing.
TEST_F(UpdaterTest, TheFirstPollIsTheStartingOneAndAStopThereSendsNothing)
{
    SetMachineVersions(L"V200 B200", L"V200 B200");
    CInstallSession session(updater);
    ASSERT_EQ(session.Check().outcome, InstallOutcome::kNeedsInstall);
    service.ClearCalls();
    std::vector<InstallStage> stages;
    const SInstallResult result = session.Install([&](const SInstallProgress& progress) {
        stages.push_back(progress.stage);
        session.RequestStop();
    });
    EXPECT_EQ(result.outcome, InstallOutcome::kStopped);
    EXPECT_EQ(stages, std::vector<InstallStage>{InstallStage::kStarting});
    EXPECT_THAT(service.Calls(), IsEmpty());
}

// A machine that is there but whose access lock file cannot be opened never answers; the check
// says so at the first poll that tells it, with the file, instead of waiting out the answer time.
TEST_F(UpdaterTest, ACheckEndsAtOnceWhenTheMachinesAccessLockFileCannotBeOpened)
{
    service.SetState(kNoState);
    const SLockFileFault fault{"/run/lock/Global%5CRemoteController TRV-61KZ.lock", LockFileError::kAccessDenied,
                               EACCES};
    service.SetAccessLockFault(fault);
    const SMachineCheck check = CInstallSession(updater).Check();
    EXPECT_EQ(check.outcome, InstallOutcome::kAccessLockFault);
    EXPECT_EQ(check.accessLockFault.path, fault.path);
    EXPECT_EQ(check.accessLockFault.error, fault.error);
    EXPECT_LT(clock.Slept(), kMachineAnswerTimeout);
    EXPECT_THAT(service.Calls(), IsEmpty());
}

TEST_F(UpdaterTest, AStopRequestedBeforeTheInstallSendsNothing)
{
    SetMachineVersions(L"V200 B200", L"V200 B200");
    CInstallSession session(updater);
    ASSERT_EQ(session.Check().outcome, InstallOutcome::kNeedsInstall);
    service.ClearCalls();
    session.RequestStop();
    EXPECT_EQ(session.Install().outcome, InstallOutcome::kStopped);
    EXPECT_THAT(service.Calls(), IsEmpty());
}

} // namespace
