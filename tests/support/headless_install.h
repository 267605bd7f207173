#pragma once
// The wizard's last three pages without a window: the updater polled once per 300 ms tick, the
// confirm page's current version and version check (an install follows whenever the machine is
// not up to date, also when it waits for an image and shows "----"), the install page's start and its watch for a lost machine or
// an error phase, and the end page's finish request and second version check. Gives up after a
// number of ticks, so a test bounds an install by poll cycles.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "protocol/remote_controller.h"
#include "updater/vesk_updater.h"

enum class InstallOutcome { kInstalled, kUpToDate, kVersionUnreadable, kDisconnected, kFailed, kGaveUp };

struct SInstallResult {
    InstallOutcome outcome = InstallOutcome::kGaveUp;
    std::wstring errorText;       // the updater's error text when an error phase ended the install
    std::uint16_t errorNumbers[2] = {0, 0};
    std::wstring currentVersion;  // shown on the end page after a good install
    int installCount = 0;         // images the confirm page found to need installing
    int ticks = 0;
};

class CHeadlessInstall {
public:
    CHeadlessInstall(CVeskUpdater& updater, int maxTicks) : m_updater(updater), m_nMaxTicks(maxTicks) {}

    SInstallResult Run()
    {
        if (!WaitForMachine()) {
            return Finish(InstallOutcome::kDisconnected);
        }
        if (m_updater.GetCurrentVersion().empty()) {
            return Finish(InstallOutcome::kVersionUnreadable);
        }
        const bool upToDate = m_updater.IsUpToDate();
        m_result.installCount = m_updater.GetInstallCount();
        if (upToDate) {
            return Finish(InstallOutcome::kUpToDate);
        }
        m_updater.StartInstall();
        while (!m_updater.IsFinished()) {
            if (!Tick()) {
                return Finish(InstallOutcome::kGaveUp);
            }
            const std::uint32_t state = m_updater.GetLastState();
            if (state == kNoStatus && !m_updater.IsWaiting()) {
                return Finish(InstallOutcome::kDisconnected);
            }
            if (state != kNoStatus && StatePhase(state) >= 8) {
                m_result.errorText = m_updater.GetErrorText();
                return Finish(InstallOutcome::kFailed);
            }
        }
        return CheckAtTheEnd();
    }

private:
    bool Tick()
    {
        if (m_result.ticks >= m_nMaxTicks) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_updater.Poll();
        ++m_result.ticks;
        return true;
    }
    bool WaitForMachine()
    {
        while (m_updater.GetLastState() == kNoStatus) {
            if (!Tick()) {
                return false;
            }
        }
        return true;
    }
    SInstallResult CheckAtTheEnd()
    {
        const std::uint32_t state = m_updater.GetLastState();
        if (state != kNoStatus && StateMode(state) == kModeUpdate) {
            m_updater.ContinueUpdate(0);
        }
        do {
            if (!Tick()) {
                return Finish(InstallOutcome::kGaveUp);
            }
        } while (m_updater.IsWaiting());
        if (m_updater.GetLastState() == kNoStatus) {
            return Finish(InstallOutcome::kDisconnected);
        }
        const bool upToDate = m_updater.IsUpToDate();
        m_result.currentVersion = m_updater.GetCurrentVersion();
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        if (m_updater.GetErrorCode(first, second) && first != 0) {
            m_result.errorNumbers[0] = first;
            m_result.errorNumbers[1] = second;
            return Finish(InstallOutcome::kFailed);
        }
        return Finish(upToDate ? InstallOutcome::kInstalled : InstallOutcome::kFailed);
    }
    SInstallResult Finish(InstallOutcome outcome)
    {
        m_result.outcome = outcome;
        return m_result;
    }

    CVeskUpdater& m_updater;
    const int m_nMaxTicks;
    SInstallResult m_result;
};
