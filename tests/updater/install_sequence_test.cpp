#include "updater/vesk_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "tests/support/shipped_image.h"
#include "tests/updater/updater_fixture.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The calls when the one expected is made.
std::vector<ServiceCall> Only(const std::optional<ServiceCall>& call)
{
    return call ? std::vector<ServiceCall>{*call} : std::vector<ServiceCall>{};
}

// One poll of the machine's state word and what it should lead to.
struct Step {
    const char* what;
    std::uint32_t state;
    std::optional<ServiceCall> call;   // the one request the poll makes, if any
    int installStep;
    bool waiting;
};

class InstallTest : public UpdaterTest {
protected:
    // Polls each state in turn and checks its request, the step counter and the wait. The
    // install is finished only after the last.
    void RunSteps(const std::vector<Step>& steps)
    {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            SCOPED_TRACE(step.what);
            service.ClearCalls();
            PollState(step.state);
            EXPECT_THAT(service.Calls(), ElementsAreArray(Only(step.call)));
            EXPECT_EQ(updater.GetInstallStep(), step.installStep);
            EXPECT_EQ(updater.IsWaiting(), step.waiting);
            EXPECT_EQ(updater.IsFinished(), i + 1 == steps.size());
        }
    }

    // The machine in normal mode with the given versions; the check's count.
    int CheckFromNormalMode(const std::wstring& mainUnit, const std::wstring& changer)
    {
        SetMachineVersions(mainUnit, changer);
        PollState(kNormalState);
        EXPECT_TRUE(updater.CheckVersions());
        service.ClearCalls();
        return updater.GetInstallCount();
    }
};

TEST_F(InstallTest, WritesFourImagesOneAfterAnother)
{
    ASSERT_EQ(CheckFromNormalMode(L"V200 B200", L"V200 B200"), 4);
    EXPECT_TRUE(updater.StartInstall());
    EXPECT_THAT(service.Calls(), ElementsAre(StartRequest(0)));
    EXPECT_EQ(updater.GetInstallStep(), 0);
    EXPECT_TRUE(updater.IsWaiting());
    EXPECT_EQ(updater.GetCurrentImage(), 0);

    RunSteps({
        {"restarting", kNoState, std::nullopt, 0, true},
        {"back in update mode", UpdateMode(0), std::nullopt, 0, false},
        {"ready for the main boot program", UpdateMode(1), ImageSent(129), 0, false},
        {"writing", UpdateMode(1, 0, 40), std::nullopt, 0, false},
        {"main boot program written", UpdateMode(6, 0, 100), ContinueRequest(0x80000000), 1, true},
        {"restarting", kNoState, std::nullopt, 1, true},
        // Back from the restart directly in phase 1: an entry into phase 1.
        {"ready for the main firmware", UpdateMode(1), ImageSent(130), 1, false},
        {"main firmware written", UpdateMode(6), ContinueRequest(0x80000001), 2, true},
        {"ready for the changer boot program", UpdateMode(1, 1), ImageSent(131), 2, true},
        {"changer boot program written", UpdateMode(6, 1), ContinueRequest(0x80000001), 3, true},
        {"ready for the changer firmware", UpdateMode(1, 1), ImageSent(132), 3, true},
        {"changer firmware written", UpdateMode(6, 1), std::nullopt, 3, true},
    });
    EXPECT_EQ(updater.GetInstallCount(), 4);
    for (const FirmwareImage& image : updater.GetImages()) {
        EXPECT_FALSE(image.needsInstall);
    }
}

TEST_F(InstallTest, NothingToInstallFinishesAtOnce)
{
    ASSERT_EQ(CheckFromNormalMode(L"V310 B300", L"V300 B300"), 0);
    EXPECT_TRUE(updater.StartInstall());
    EXPECT_THAT(service.Calls(), IsEmpty());
    EXPECT_TRUE(updater.IsFinished());
    EXPECT_FALSE(updater.IsWaiting());
}

TEST_F(InstallTest, OnlyTheChangerFirmware)
{
    ASSERT_EQ(CheckFromNormalMode(L"V310 B300", L"V200 B300"), 1);
    EXPECT_TRUE(updater.StartInstall());
    EXPECT_THAT(service.Calls(), ElementsAre(StartRequest(1)));
    EXPECT_EQ(updater.GetCurrentImage(), 3);

    RunSteps({
        {"back in update mode", UpdateMode(1, 1), ImageSent(132), 0, true},
        {"changer firmware written", UpdateMode(6, 1), std::nullopt, 0, true},
    });
    EXPECT_EQ(updater.GetInstallCount(), 1);
}

struct StartCase {
    const char* name;
    std::uint32_t state;
    bool result;
    std::optional<ServiceCall> call;
    bool resuming;
};

void PrintTo(const StartCase& start, std::ostream* out)
{
    *out << start.name;
}

class StartInstallTest : public InstallTest, public testing::WithParamInterface<StartCase> {};

// The install starts from the state the machine reports right now, not the last one polled.
TEST_P(StartInstallTest, ActsOnTheMachinesPhase)
{
    ASSERT_EQ(CheckFromNormalMode(L"V200 B200", L"V200 B200"), 4);
    service.SetState(GetParam().state);
    EXPECT_EQ(updater.StartInstall(), GetParam().result);
    EXPECT_THAT(service.Calls(), ElementsAreArray(Only(GetParam().call)));
    EXPECT_EQ(updater.IsResuming(), GetParam().resuming);
    EXPECT_FALSE(updater.IsFinished());
}

INSTANTIATE_TEST_SUITE_P(MachineStates, StartInstallTest,
    testing::Values(
        StartCase{"NormalMode", kNormalState, true, StartRequest(0), false},
        StartCase{"UpdateIdle", UpdateMode(0, 1), true, StartRequest(0), false},
        StartCase{"UpdateWritten", UpdateMode(6), true, StartRequest(0), false},
        StartCase{"WaitingForMainUnit", UpdateMode(1, 0), true, ImageSent(130), true},
        StartCase{"WaitingForChanger", UpdateMode(1, 1), true, ImageSent(132), true},
        StartCase{"WaitingForUnknownUnit", UpdateMode(1, 2), false, std::nullopt, true},
        StartCase{"Writing", UpdateMode(2), false, std::nullopt, false},
        StartCase{"DataError", UpdateMode(8), false, std::nullopt, false}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(InstallTest, ResumesAnUpdateTheMachineWasWaitingFor)
{
    PollState(UpdateMode(1, 1));
    EXPECT_TRUE(updater.StartInstall());
    EXPECT_THAT(service.Calls(), ElementsAre(ImageSent(132)));
    EXPECT_TRUE(updater.IsResuming());

    // After the write the main unit's firmware is still behind, the changer is not.
    SetMachineVersions(L"V300 B300", L"V300 B300");
    service.ClearCalls();
    // While resuming only the end of the write counts.
    PollState(UpdateMode(2, 1));
    PollState(UpdateMode(1, 1));
    EXPECT_THAT(service.Calls(), IsEmpty());
    EXPECT_TRUE(updater.IsResuming());
    PollState(UpdateMode(6, 1));
    EXPECT_THAT(service.Calls(), ElementsAre(VersionRequest(0), VersionRequest(0), VersionRequest(1), VersionRequest(1),
                                     ContinueRequest(0x80000000)));
    EXPECT_FALSE(updater.IsResuming());
    EXPECT_EQ(updater.GetInstallCount(), 2);
    EXPECT_EQ(updater.GetInstallStep(), 1);
    EXPECT_EQ(updater.GetCurrentImage(), 1);

    RunSteps({
        {"ready for the main firmware", UpdateMode(1), ImageSent(130), 1, true},
        {"main firmware written", UpdateMode(6), std::nullopt, 1, true},
    });
}

TEST_F(InstallTest, AfterAFailedSendTheNextImageGetsAStartRequest)
{
    ASSERT_EQ(CheckFromNormalMode(L"V300 B200", L"V300 B300"), 2);
    EXPECT_TRUE(updater.StartInstall());
    service.PlayResult(ServiceOp::SendFile, false);

    RunSteps({
        {"ready for the main boot program", UpdateMode(1), ImageSent(129), 0, true},
        // Nothing was sent since the start request, so the still marked image starts over.
        {"phase 6 anyway", UpdateMode(6), StartRequest(0), 1, true},
        {"ready again", UpdateMode(1), ImageSent(129), 1, true},
        {"main boot program written", UpdateMode(6), ContinueRequest(0x80000000), 2, true},
        {"ready for the main firmware", UpdateMode(1), ImageSent(130), 2, true},
        {"main firmware written", UpdateMode(6), std::nullopt, 2, true},
    });
}

// Asked to stop while an image is in work: that image is still sent and written, then no further
// image is started and no install runs any more.
TEST_F(InstallTest, AStopRequestStartsNoFurtherImage)
{
    ASSERT_EQ(CheckFromNormalMode(L"V200 B200", L"V200 B200"), 4);
    ASSERT_TRUE(updater.StartInstall());
    updater.StopAfterCurrentImage();
    service.ClearCalls();
    for (const std::uint32_t state :
         {kNoState, UpdateMode(1), UpdateMode(2, 0, 50), UpdateMode(6, 0, 100), UpdateMode(1)}) {
        PollState(state);
    }
    // No continue request after the write, and nothing on the next phase 1.
    EXPECT_THAT(service.Calls(), ElementsAre(ImageSent(129)));
    EXPECT_TRUE(updater.IsStopped());
    EXPECT_FALSE(updater.IsFinished());
    EXPECT_EQ(updater.GetCurrentImage(), -1);
    EXPECT_TRUE(updater.GetImages()[1].needsInstall);
}

// With no marked image left there is nothing to leave out: the install finishes as usual.
TEST_F(InstallTest, AStopRequestDuringTheLastImageFinishesAsUsual)
{
    ASSERT_EQ(CheckFromNormalMode(L"V310 B300", L"V200 B300"), 1);
    ASSERT_TRUE(updater.StartInstall());
    service.ClearCalls();
    PollState(UpdateMode(1, 1));
    updater.StopAfterCurrentImage();
    PollState(UpdateMode(6, 1));
    EXPECT_THAT(service.Calls(), ElementsAre(ImageSent(132)));
    EXPECT_TRUE(updater.IsFinished());
    EXPECT_FALSE(updater.IsStopped());
}

// A resumed image is written; the versions are compared again, and what is left stays unsent.
TEST_F(InstallTest, AStopRequestWhileResumingStartsNoFurtherImage)
{
    PollState(UpdateMode(1, 1));
    ASSERT_TRUE(updater.StartInstall());
    updater.StopAfterCurrentImage();
    SetMachineVersions(L"V300 B300", L"V300 B300");
    service.ClearCalls();
    PollState(UpdateMode(6, 1));
    EXPECT_THAT(service.Calls(),
                ElementsAre(VersionRequest(0), VersionRequest(0), VersionRequest(1), VersionRequest(1)));
    EXPECT_TRUE(updater.IsStopped());
    EXPECT_EQ(updater.GetInstallCount(), 2);
}

// An image is in work from its send until the request after it: through a restart between two
// images, the last image written and the finish request. A send that failed leaves none in work.
TEST_F(InstallTest, AnImageIsInWorkFromItsSendUntilTheRequestThatFollowsIt)
{
    ASSERT_EQ(CheckFromNormalMode(L"V300 B200", L"V300 B300"), 2);
    EXPECT_FALSE(updater.IsImageInWork());
    ASSERT_TRUE(updater.StartInstall());
    service.PlayResult(ServiceOp::SendFile, false);
    const struct {
        const char* what;
        std::uint32_t state;
        bool inWork;
    } polls[] = {
        {"restarting after the start request", kNoState, false},
        {"ready, the send fails", UpdateMode(1), false},
        {"phase 6 anyway: a new start request", UpdateMode(6), false},
        {"ready for the main boot program", UpdateMode(1), true},
        {"writing", UpdateMode(2, 0, 50), true},
        {"written: the continue request with the next image", UpdateMode(6), false},
        {"restarting", kNoState, false},
        {"ready for the main firmware", UpdateMode(1), true},
        {"written, the last image: the finish request is still to come", UpdateMode(6), true},
    };
    for (const auto& poll : polls) {
        SCOPED_TRACE(poll.what);
        PollState(poll.state);
        EXPECT_EQ(updater.IsImageInWork(), poll.inWork);
    }
    updater.ContinueUpdate(0);
    EXPECT_FALSE(updater.IsImageInWork());
}

// A second entry into phase 1 without an entry into phase 6 between sends the image again only
// when the first send failed.
class RepeatedReadyTest : public InstallTest, public testing::WithParamInterface<bool> {};

TEST_P(RepeatedReadyTest, SendsOnlyAnImageNotYetSent)
{
    const bool firstSendFails = GetParam();
    ASSERT_EQ(CheckFromNormalMode(L"V300 B300", L"V300 B300"), 1);
    ASSERT_TRUE(updater.StartInstall());
    if (firstSendFails) {
        service.PlayResult(ServiceOp::SendFile, false);
    }
    service.ClearCalls();
    PollState(UpdateMode(1));
    PollState(UpdateMode(2));
    PollState(UpdateMode(1));
    EXPECT_THAT(service.Calls(), ElementsAreArray(std::vector<ServiceCall>(firstSendFails ? 2 : 1, ImageSent(130))));
    EXPECT_FALSE(updater.GetImages()[1].needsInstall);
}

INSTANTIATE_TEST_SUITE_P(FirstSend, RepeatedReadyTest, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Fails" : "Succeeds"; });

// The sheet starts with no install running; any index outside the table counts the same.
class NoInstallRunningTest : public InstallTest, public testing::WithParamInterface<int> {};

TEST_P(NoInstallRunningTest, Phase6MarksFinishedAndPhase1SendsNothing)
{
    ASSERT_EQ(CheckFromNormalMode(L"V200 B200", L"V200 B200"), 4);
    updater.SetCurrentImage(GetParam());
    PollState(UpdateMode(1));
    EXPECT_FALSE(updater.IsFinished());
    PollState(UpdateMode(6));
    EXPECT_THAT(service.Calls(), IsEmpty());
    EXPECT_TRUE(updater.IsFinished());
}

INSTANTIATE_TEST_SUITE_P(ImageIndex, NoInstallRunningTest, testing::Values(-1, -7, 4, 1000));

} // namespace
