// A program that carries only three of the four images: this test program's own resource lookup
// takes the place of the embedded one and has no changer firmware (132).

#include "updater/vesk_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "resources/resource.h"
#include "tests/updater/updater_fixture.h"
#include "updater/install_failure_text.h"
#include "updater/install_flow.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string kImages[] = {
    "PUF170604 TRV-61KZ BOOT B300    0000000000000000B0body of 129PUFE",
    "PUF170604 TRV-61KZ MAIN V310    0000000000000000B0body of 130PUFE",
    "PUF170604CTRV-61KZ C BOOT B300  0000000000000000B0body of 131PUFE",
};

} // namespace

std::optional<std::span<const std::byte>> FindResource(std::string_view type, int id)
{
    if (type != "KFW" || id < 129 || id > 131) {
        return std::nullopt;
    }
    return std::as_bytes(std::span(kImages[id - 129]));
}

namespace {

TEST(MissingImage, IsLoadedEmptyAndNeverInstalled)
{
    CScriptedService service;
    CVeskUpdater updater(kDeviceName, kConnectionUsb);
    EXPECT_FALSE(updater.LoadImages());
    const FirmwareImage& missing = updater.GetImages()[3];
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.version, L"");
    EXPECT_EQ(updater.GetImages()[2].version, L"B300");
    EXPECT_EQ(updater.GetInstallVersion(), L"V310");

    // The changer's firmware is behind, but there is nothing to bring it forward with.
    service.SetVersionText(kMainUnitId, L"V310 B300");
    service.SetVersionText(kChangerUnitId, L"V200 B200");
    service.SetState(kNormalState);
    updater.Poll();
    service.ClearCalls();
    EXPECT_TRUE(updater.CheckVersions());
    EXPECT_THAT(service.Calls(), ElementsAre(VersionRequest(0), VersionRequest(0), VersionRequest(1)));
    EXPECT_FALSE(missing.needsInstall);
    EXPECT_EQ(updater.GetInstallCount(), 1);

    // A machine already waiting for the changer's firmware gets no empty file.
    service.ClearCalls();
    service.SetState(UpdateMode(1, kChangerUnitId));
    EXPECT_FALSE(updater.StartInstall());
    EXPECT_THAT(service.Calls(), IsEmpty());
}

// These images are not the ones the build recorded: an install that would need them stops before the
// machine is touched, and says which image is damaged.
TEST(MissingImage, ImagesNotAsBuiltStopTheInstallBeforeAnythingIsSent)
{
    CScriptedService service;
    CVeskUpdater updater(kDeviceName, kConnectionUsb);
    updater.LoadImages();
    updater.SetCurrentImage(-1);
    CInstallFlow flow(updater);
    service.SetVersionText(kMainUnitId, L"V200 B200");
    service.SetVersionText(kChangerUnitId, L"V300 B300");
    service.SetState(kNormalState);
    flow.Poll();
    ASSERT_EQ(flow.Check().outcome, InstallOutcome::kNeedsInstall);
    service.ClearCalls();

    EXPECT_FALSE(flow.Start());
    EXPECT_THAT(service.Calls(), IsEmpty());
    const SInstallResult& result = flow.GetResult();
    EXPECT_EQ(result.outcome, InstallOutcome::kFailed);
    EXPECT_EQ(result.failure, InstallFailure::kDamagedImage);
    EXPECT_EQ(result.row, 0);
    EXPECT_EQ(InstallFailureText(result),
              L"The installer's firmware image \"Boot program of the main unit\" is damaged.\n\n"
              L"Nothing was changed on the machine. Download the installer again.");
}

} // namespace
