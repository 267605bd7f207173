/*
 * Runs the installer's check and install from a test against a simulated machine in a child
 * process. StartMachine must succeed first: it starts the process, connects the service and then
 * makes the updater that Install dereferences. The free functions at the end also work on an
 * updater made outside the class.
 */
#include "tests/support/simulated_install.h"

#include <chrono>
#include <thread>

#include <unistd.h>

#include "platform/text.h"
#include "protocol/controller_service.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_log.h"

namespace {

constexpr int kMainUnit = 0;

} // namespace

// The process id keeps test programs running side by side apart: process 4321 uses the name
// "install test 4321".
CSimulatedInstall::CSimulatedInstall() : m_name("install test " + std::to_string(getpid())) {}

CSimulatedInstall::~CSimulatedInstall()
{
    // Done in the body, before the members are destroyed, so the notice recorder still exists
    // while the service disconnects.
    DisconnectMachine();
    RemoveAccessLockFile(DeviceName());
}

bool CSimulatedInstall::StartMachine(std::vector<std::string> options)
{
    options.insert(options.begin(), kQuickMachine.begin(), kQuickMachine.end());
    // Inserted last, so it comes first: --name, m_name, the quick times, then the caller's
    // options.
    options.insert(options.begin(), {"--name", m_name});
    m_machine = std::make_unique<CMachineProcess>(options);
    return m_machine->IsReady() && UseSimulatedMachine(m_notices.Target()) && StartInstallerAgain();
}

bool CSimulatedInstall::StartInstallerAgain()
{
    m_updater = StartInstaller(DeviceName());
    return m_updater != nullptr;
}

SSessionRun CSimulatedInstall::Install(const PollAction& onPoll, const ConfirmAction& onConfirm, int maxPolls)
{
    return RunInstallSession(*m_updater, onPoll, onConfirm, maxPolls);
}

bool CSimulatedInstall::WaitForMachineState(const std::function<bool(std::uint32_t)>& condition)
{
    for (int tick = 0; tick < kMaxInstallPolls; ++tick) {
        const std::uint32_t state = GetMachineStatus().state;
        // A poll without a status is never shown to the condition; it only uses up one of the 200
        // tries.
        if (state != kNoStatus && condition(state)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kMonitorInterval));
    }
    return false;
}

std::wstring CSimulatedInstall::DeviceName() const
{
    return std::wstring(m_name.begin(), m_name.end());
}

std::wstring CSimulatedInstall::MachineVersion(int unit)
{
    std::wstring text;
    GetMachineVersionText(text, unit);
    return text;
}

std::vector<std::string> CSimulatedInstall::ImagesTaken()
{
    CatchUpWithMachineLog(*m_machine, kMainUnit);
    return ImagesTakenBy(*m_machine);
}

std::vector<std::string> CSimulatedInstall::ImagesWritten()
{
    return ImagesWrittenBy(*m_machine);
}

std::unique_ptr<CVeskUpdater> StartInstaller(const std::wstring& deviceName)
{
    auto updater = std::make_unique<CVeskUpdater>(deviceName, kConnectionTypeUSB);
    if (!updater->LoadImages()) {
        return nullptr;
    }
    updater->SetCurrentImage(-1);
    return updater;
}

SSessionRun RunInstallSession(CVeskUpdater& updater, const PollAction& onPoll, const ConfirmAction& onConfirm,
                              int maxPolls)
{
    SSessionRun run;
    CInstallSession session(updater, {kMachineAnswerTimeout, maxPolls, kQuickFlowLimits});
    run.check = session.Check();
    run.outcome = run.check.outcome;
    // With any other outcome the check's result is the final one, and run.install keeps its
    // default value.
    if (run.check.outcome != InstallOutcome::kNeedsInstall) {
        return run;
    }
    if (onConfirm) {
        onConfirm();
    }
    run.install = session.Install([&](const SInstallProgress& progress) {
        if (onPoll) {
            onPoll(session, progress);
        }
    });
    run.outcome = run.install.outcome;
    return run;
}

std::string ImageName(const SImageCheck& image)
{
    // The main image of unit 0 at version 1.20 gives "0 firmware 1.20".
    return std::to_string(image.unitId) + (image.isMain ? " firmware " : " boot program ") +
           WideToUtf8(image.imageVersion);
}
