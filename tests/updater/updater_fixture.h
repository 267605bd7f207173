#pragma once
// The TRV-61KZ updater with the shipped images, against a scripted controller service under a
// fake clock, as the wizard sheet sets it up: images loaded and no install running.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/fake_clock.h"
#include "tests/updater/scripted_service.h"
#include "updater/vesk_updater.h"

inline constexpr wchar_t kDeviceName[] = L"TRV-61KZ USB";
inline constexpr int kConnectionUsb = 1;
inline constexpr std::uint32_t kNoState = 0xFFFFFFFF;
inline constexpr std::uint32_t kNormalState = 0x00000000;

// An update-mode state word.
constexpr std::uint32_t UpdateMode(std::uint32_t phase, std::uint32_t unit = 0, std::uint32_t progress = 0)
{
    return 0x80000000u | phase << 24 | progress << 16 | unit << 8;
}

class UpdaterTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(updater.LoadImages());
        updater.SetCurrentImage(-1);
        service.ClearCalls();
    }

    // The machine's version texts: firmware in characters 0 to 3, boot program in 5 to 8.
    void SetMachineVersions(const std::wstring& mainUnit, const std::wstring& changer)
    {
        service.SetVersionText(kMainUnitId, mainUnit);
        service.SetVersionText(kChangerUnitId, changer);
    }

    std::uint32_t PollState(std::uint32_t state)
    {
        service.SetState(state);
        return updater.Poll();
    }

    CFakeClock clock;
    CScriptedService service;
    CVeskUpdater updater{kDeviceName, kConnectionUsb};
};
