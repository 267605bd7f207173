// A program that carries only three of the four images: this test program's own resource lookup
// takes the place of the embedded one and has no changer firmware (132).

#include "updater/vesk_updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "resources/resource.h"
#include "tests/updater/updater_fixture.h"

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

} // namespace
