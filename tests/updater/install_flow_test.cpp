// The install flow against the scripted controller service under the fake clock: every step of an
// install, how each ends, and the faults it mends (versions that cannot be compared, a refused or
// lost hand-over, a refused request, a resumed image sent twice).
#include "updater/install_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tests/support/shipped_image.h"
#include "tests/updater/updater_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint32_t kRetryPause = 1000;
constexpr std::uint32_t kArrivalTime = 5000;
// Longer than the arrival limit of the largest image (314269 bytes) at 4096 bytes a second.
constexpr std::uint32_t kLongerThanAnyArrival = 120000;

const ServiceCall kCancelSend{ServiceOp::CancelSend, 0, {}, {}};

class FlowTest : public UpdaterTest {
protected:
    // What the flow asked of the machine; its questions about the last hand-over left out.
    std::vector<ServiceCall> Requests() const
    {
        std::vector<ServiceCall> requests;
        for (const ServiceCall& call : service.Calls()) {
            if (call.op != ServiceOp::SendState) {
                requests.push_back(call);
            }
        }
        return requests;
    }

    // One poll of the flow with the machine in the state, a timer period after the last.
    void Poll(std::uint32_t state)
    {
        clock.Advance(300);
        service.SetState(state);
        flow.Poll();
    }

    // The machine in normal mode with the versions, checked; the flow asks for an install.
    void CheckOlderMachine(const std::wstring& mainUnit = L"V200 B200", const std::wstring& changer = L"V200 B200")
    {
        SetMachineVersions(mainUnit, changer);
        Poll(kNormalState);
        ASSERT_EQ(flow.Check().outcome, InstallOutcome::kNeedsInstall);
        service.ClearCalls();
    }

    // Started, restarted into update mode and waiting for the first image, which is handed over.
    void StartAndHandOverFirstImage(std::uint32_t unit = 0)
    {
        ASSERT_TRUE(flow.Start());
        Poll(kNoState);
        Poll(UpdateMode(0, unit));
        service.ClearCalls();
        Poll(UpdateMode(1, unit));
    }

    CInstallFlow flow{updater, {kRetryPause, kArrivalTime, 4096}};
};

struct SStepCase {
    const char* what;
    std::uint32_t state;
    InstallStep step;
    std::vector<ServiceCall> calls;
    int imageStep;
    int percent;
};

TEST_F(FlowTest, WalksEveryStepOfAnInstallFromConfirmToVerify)
{
    EXPECT_EQ(flow.GetStep(), InstallStep::kConnect);
    CheckOlderMachine(L"V310 B300", L"V200 B300");  // only the changer's firmware is older
    EXPECT_EQ(flow.GetStep(), InstallStep::kConfirm);
    EXPECT_EQ(flow.GetCheck().installCount, 1);
    EXPECT_EQ(flow.GetProgress().stage, InstallStage::kStarting);

    ASSERT_TRUE(flow.Start());
    EXPECT_THAT(Requests(), ElementsAre(StartRequest(1)));
    EXPECT_EQ(flow.GetStep(), InstallStep::kRestart);
    const std::vector<SStepCase> steps = {
        {"away in the restart", kNoState, InstallStep::kRestart, {}, 1, 0},
        {"back, preparing", UpdateMode(0, 1), InstallStep::kWaitForMachine, {}, 1, 0},
        {"ready: the image goes", UpdateMode(1, 1), InstallStep::kWrite, {ImageSent(132)}, 1, 0},
        {"taking it", UpdateMode(2, 1, 40), InstallStep::kWrite, {}, 1, 40},
        {"written", UpdateMode(6, 1, 100), InstallStep::kImagesWritten, {}, 1, 100},
        {"nothing more until the finish", UpdateMode(6, 1, 100), InstallStep::kImagesWritten, {}, 1, 100},
    };
    for (const SStepCase& step : steps) {
        SCOPED_TRACE(step.what);
        service.ClearCalls();
        Poll(step.state);
        EXPECT_EQ(flow.GetStep(), step.step);
        EXPECT_THAT(Requests(), testing::ElementsAreArray(step.calls));
        EXPECT_EQ(flow.GetProgress().step, step.imageStep);
        EXPECT_EQ(flow.GetProgress().percent, step.percent);
    }

    service.ClearCalls();
    EXPECT_TRUE(flow.Finish());
    EXPECT_THAT(Requests(), ElementsAre(ContinueRequest(0)));
    EXPECT_EQ(flow.GetProgress().stage, InstallStage::kFinishing);
    Poll(kNoState);
    EXPECT_EQ(flow.GetStep(), InstallStep::kFinish);
    SetMachineVersions(L"V310 B300", L"V300 B300");
    Poll(kNormalState);
    ASSERT_TRUE(flow.IsEnded());
    EXPECT_EQ(flow.GetResult().outcome, InstallOutcome::kInstalled);
    EXPECT_EQ(flow.GetResult().currentVersion, L"V310");
    EXPECT_TRUE(flow.GetResult().upToDate);
}

// The final check decides, and only the machine's own report after its restart counts.
TEST_F(FlowTest, VersionsStillBehindAfterTheRestartEndTheInstallAsFailed)
{
    CheckOlderMachine(L"V310 B300", L"V200 B300");
    StartAndHandOverFirstImage(1);
    Poll(UpdateMode(6, 1));
    ASSERT_TRUE(flow.Finish());
    Poll(kNoState);
    Poll(kNormalState);  // the versions are still the old ones
    EXPECT_EQ(flow.GetResult().outcome, InstallOutcome::kFailed);
    EXPECT_EQ(flow.GetResult().failure, InstallFailure::kStillBehind);
    EXPECT_FALSE(flow.GetResult().upToDate);
}

struct SEndCase {
    const char* name;
    std::uint32_t state;
    InstallOutcome outcome;
    InstallFailure failure;
    const wchar_t* errorText;
};

void PrintTo(const SEndCase& end, std::ostream* out)
{
    *out << end.name;
}

class FlowEndTest : public FlowTest, public testing::WithParamInterface<SEndCase> {};

// What the machine does while it has the image, and how the install ends for it.
TEST_P(FlowEndTest, EndsWhereTheMachineLeavesTheCourse)
{
    CheckOlderMachine();
    StartAndHandOverFirstImage();
    Poll(GetParam().state);
    ASSERT_TRUE(flow.IsEnded());
    EXPECT_EQ(flow.GetResult().outcome, GetParam().outcome);
    EXPECT_EQ(flow.GetResult().failure, GetParam().failure);
    EXPECT_EQ(flow.GetResult().errorText, GetParam().errorText);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, FlowEndTest,
    testing::Values(SEndCase{"DataError", UpdateMode(8), InstallOutcome::kFailed, InstallFailure::kErrorPhase, L"DATA ERROR"},
                    SEndCase{"ErrorWithoutText", UpdateMode(13), InstallOutcome::kFailed, InstallFailure::kErrorPhase, L""},
                    // Outside a restart wait a missing state word is a lost machine.
                    SEndCase{"Away", kNoState, InstallOutcome::kDisconnected, InstallFailure::kNone, L""}),
    [](const testing::TestParamInfo<SEndCase>& info) { return std::string(info.param.name); });

struct SUnreadableCase {
    const char* name;
    const wchar_t* mainUnit;
    const wchar_t* changer;
};

void PrintTo(const SUnreadableCase& unreadable, std::ostream* out)
{
    *out << unreadable.name;
}

class FlowUnreadableTest : public FlowTest, public testing::WithParamInterface<SUnreadableCase> {};

// Versions that cannot all be compared: the confirm step says so and nothing is ever sent, where
// the install used to start, send nothing (or two images without a count) and call it a success.
TEST_P(FlowUnreadableTest, SaysSoAndSendsNothing)
{
    SetMachineVersions(GetParam().mainUnit, GetParam().changer);
    Poll(kNormalState);
    const SMachineCheck check = flow.Check();
    EXPECT_EQ(check.outcome, InstallOutcome::kVersionUnreadable);
    EXPECT_EQ(check.installCount, 0);
    for (const FirmwareImage& image : updater.GetImages()) {
        EXPECT_FALSE(image.needsInstall);
    }
    service.ClearCalls();
    EXPECT_FALSE(flow.Start());
    Poll(UpdateMode(1));
    EXPECT_THAT(Requests(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Machines, FlowUnreadableTest,
                         testing::Values(SUnreadableCase{"MainUnitWithoutBootHalf", L"V200", L"V200 B200"},
                                         SUnreadableCase{"ChangerWithoutBootHalf", L"V200 B200", L"V200"}),
                         [](const testing::TestParamInfo<SUnreadableCase>& info) { return std::string(info.param.name); });

TEST_F(FlowTest, AFailedHandOverIsTriedOnceMoreAfterAPause)
{
    CheckOlderMachine();
    service.PlayResult(ServiceOp::SendFile, false);
    StartAndHandOverFirstImage();
    EXPECT_THAT(Requests(), ElementsAre(ImageSent(129)));
    EXPECT_EQ(flow.GetStep(), InstallStep::kSendImage);

    service.ClearCalls();
    Poll(UpdateMode(1));  // 300 ms into the pause
    EXPECT_THAT(Requests(), IsEmpty());
    clock.Advance(kRetryPause);
    Poll(UpdateMode(1));
    EXPECT_THAT(Requests(), ElementsAre(ImageSent(129)));
    EXPECT_EQ(flow.GetStep(), InstallStep::kWrite);
    Poll(UpdateMode(6));
    EXPECT_EQ(flow.GetStep(), InstallStep::kRestart);
}

TEST_F(FlowTest, ASecondFailedHandOverEndsTheInstallWithItsCause)
{
    CheckOlderMachine();
    service.PlayResult(ServiceOp::SendFile, false);
    service.PlayResult(ServiceOp::SendFile, false);
    service.SetRequestFailureCause(FailureCause::kSchedulerStopped);
    StartAndHandOverFirstImage();
    clock.Advance(kRetryPause);
    Poll(UpdateMode(1));
    ASSERT_TRUE(flow.IsEnded());
    const SInstallResult& result = flow.GetResult();
    EXPECT_EQ(result.outcome, InstallOutcome::kFailed);
    EXPECT_EQ(result.failure, InstallFailure::kSendFailed);
    EXPECT_EQ(result.cause, FailureCause::kSchedulerStopped);
    EXPECT_EQ(result.row, 0);
    EXPECT_EQ(result.machinePhase, MachinePhase::kReady);
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(FlowTest, AJobTheSpoolerAbortedIsCancelledAndHandedOverAgain)
{
    CheckOlderMachine();
    StartAndHandOverFirstImage();
    service.SetSendState(SendState::kAborted);
    service.ClearCalls();
    Poll(UpdateMode(1));
    EXPECT_THAT(Requests(), ElementsAre(kCancelSend, ImageSent(129)));
    service.SetSendState(SendState::kPending);
    service.ClearCalls();
    Poll(UpdateMode(2));
    Poll(UpdateMode(6));
    EXPECT_THAT(Requests(), ElementsAre(ContinueRequest(0x80000000)));
    EXPECT_FALSE(flow.IsEnded());
}

TEST_F(FlowTest, AnImageThatDoesNotArriveInTimeIsHandedOverAgainThenGivenUp)
{
    CheckOlderMachine();
    StartAndHandOverFirstImage();
    service.SetSendState(SendState::kPending);
    service.ClearCalls();
    clock.Advance(kArrivalTime);  // the boot program's limit is longer: 68472 bytes at 4096 a second
    Poll(UpdateMode(1));
    EXPECT_THAT(Requests(), IsEmpty());

    clock.Advance(kLongerThanAnyArrival);
    Poll(UpdateMode(1));
    EXPECT_THAT(Requests(), ElementsAre(kCancelSend, ImageSent(129)));
    EXPECT_EQ(flow.GetStep(), InstallStep::kWrite);

    service.ClearCalls();
    clock.Advance(kLongerThanAnyArrival);
    Poll(UpdateMode(1));
    ASSERT_TRUE(flow.IsEnded());
    EXPECT_EQ(flow.GetResult().failure, InstallFailure::kImageLost);
    EXPECT_EQ(flow.GetResult().machinePhase, MachinePhase::kReady);
    EXPECT_THAT(Requests(), IsEmpty());
}

TEST_F(FlowTest, AnImageTheMachineTakesIsNeverHandedOverAgainHoweverLongItWrites)
{
    CheckOlderMachine();
    StartAndHandOverFirstImage();
    service.SetSendState(SendState::kAborted);  // a job reported lost after the machine took it
    Poll(UpdateMode(2));
    service.ClearCalls();
    clock.Advance(kLongerThanAnyArrival);
    Poll(UpdateMode(2, 0, 50));
    EXPECT_THAT(Requests(), IsEmpty());
    EXPECT_EQ(flow.GetStep(), InstallStep::kWrite);
}

struct SRefusedRequestCase {
    const char* name;
    ServiceOp refused;
    int imagesWrittenBefore;
};

void PrintTo(const SRefusedRequestCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class FlowRefusedRequestTest : public FlowTest, public testing::WithParamInterface<SRefusedRequestCase> {};

// A request whose result says it failed, after which the machine never restarts, ends the install
// once the restart wait is over, with the cause.
TEST_P(FlowRefusedRequestTest, EndsTheInstallWhenTheMachineDoesNotRestart)
{
    CheckOlderMachine();
    service.SetRequestFailureCause(FailureCause::kTimedOut);
    service.PlayResult(GetParam().refused, false);
    std::uint32_t unchanged = kNormalState;
    if (GetParam().imagesWrittenBefore == 0) {
        EXPECT_TRUE(flow.Start());
    } else {
        StartAndHandOverFirstImage();
        unchanged = UpdateMode(6);
        Poll(unchanged);
    }
    Poll(unchanged);
    EXPECT_FALSE(flow.IsEnded()) << "not while the machine may still restart";
    clock.Advance(kRestartWaitTimeout);
    Poll(unchanged);
    ASSERT_TRUE(flow.IsEnded());
    EXPECT_EQ(flow.GetResult().failure, InstallFailure::kRequestFailed);
    EXPECT_EQ(flow.GetResult().cause, FailureCause::kTimedOut);
}

INSTANTIATE_TEST_SUITE_P(Requests, FlowRefusedRequestTest,
                         testing::Values(SRefusedRequestCase{"Start", ServiceOp::StartUpdate, 0},
                                         SRefusedRequestCase{"Continue", ServiceOp::Continue, 1}),
                         [](const testing::TestParamInfo<SRefusedRequestCase>& info) {
                             return std::string(info.param.name);
                         });

// A machine that restarts on a request whose answer was lost took it: the install goes on.
TEST_F(FlowTest, ARequestTheMachineRestartsOnGoesOnThoughItsResultSaidItFailed)
{
    CheckOlderMachine();
    service.PlayResult(ServiceOp::StartUpdate, false);
    StartAndHandOverFirstImage();
    EXPECT_THAT(Requests(), ElementsAre(ImageSent(129)));
    EXPECT_EQ(flow.GetStep(), InstallStep::kWrite);
    clock.Advance(kRestartWaitTimeout);
    Poll(UpdateMode(2));
    EXPECT_FALSE(flow.IsEnded());
}

TEST_F(FlowTest, AFinishRequestTheMachineDidNotTakeEndsTheInstallWhileItStaysInUpdateMode)
{
    CheckOlderMachine(L"V310 B300", L"V200 B300");
    StartAndHandOverFirstImage(1);
    Poll(UpdateMode(6, 1));
    service.PlayResult(ServiceOp::Continue, false);
    ASSERT_TRUE(flow.Finish());
    clock.Advance(kRestartWaitTimeout);
    Poll(UpdateMode(6, 1));
    ASSERT_TRUE(flow.IsEnded());
    EXPECT_EQ(flow.GetResult().failure, InstallFailure::kRequestFailed);
}

// A machine already waiting for the changer's firmware: that image goes at once and counts as the
// first of four; it is not sent a second time when the versions are compared again.
TEST_F(FlowTest, AResumedImageIsWrittenOnceAndCountedOnce)
{
    SetMachineVersions(L"V200 B200", L"V200 B200");
    Poll(UpdateMode(1, 1));
    ASSERT_EQ(flow.Check().outcome, InstallOutcome::kNeedsInstall);
    service.ClearCalls();
    ASSERT_TRUE(flow.Start());
    Poll(UpdateMode(2, 1));
    Poll(UpdateMode(6, 1));
    std::vector<int> sent;
    int maxStep = 0;
    for (int image = 0; image < 3; ++image) {
        Poll(kNoState);
        Poll(UpdateMode(1, image < 2 ? 0 : 1));
        Poll(UpdateMode(6, image < 2 ? 0 : 1));
        maxStep = std::max(maxStep, flow.GetProgress().step);
    }
    for (const ServiceCall& call : Requests()) {
        if (call.op == ServiceOp::SendFile) {
            sent.push_back(static_cast<int>(call.file.size()));
        }
    }
    EXPECT_EQ(sent, (std::vector<int>{static_cast<int>(ShippedImage(132).size()), static_cast<int>(ShippedImage(129).size()),
                                      static_cast<int>(ShippedImage(130).size()), static_cast<int>(ShippedImage(131).size())}));
    EXPECT_EQ(flow.GetProgress().count, 4);
    EXPECT_EQ(maxStep, 4);
    EXPECT_EQ(flow.GetStep(), InstallStep::kImagesWritten);
}

TEST_F(FlowTest, AStopLetsTheImageInWorkBeWrittenThenFinishes)
{
    CheckOlderMachine();
    StartAndHandOverFirstImage();
    flow.RequestStop();
    service.ClearCalls();
    Poll(UpdateMode(6));
    EXPECT_THAT(Requests(), ElementsAre(ContinueRequest(0)));
    EXPECT_EQ(flow.GetStep(), InstallStep::kFinish);
    Poll(kNoState);
    Poll(kNormalState);
    EXPECT_EQ(flow.GetResult().outcome, InstallOutcome::kStopped);
}

TEST_F(FlowTest, TheMachineLostOnTheConfirmStepEndsTheFlowOnlyThere)
{
    CheckOlderMachine();
    flow.Connect();  // the user went back to connect it again
    Poll(kNoState);
    EXPECT_FALSE(flow.IsEnded());
    CheckOlderMachine();
    Poll(kNoState);
    ASSERT_TRUE(flow.IsEnded());
    EXPECT_EQ(flow.GetResult().outcome, InstallOutcome::kDisconnected);
    EXPECT_FALSE(flow.Start());
}

} // namespace
