#pragma once
// A whole install as the terminal front end runs it, through the install session, the real updater,
// controller service and monitor thread, over the simulated USB port, against the simulated machine
// program running as a child process named for this test process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/simulation/notice_recorder.h"
#include "tests/support/machine_process.h"
#include "tests/support/quick_flow_limits.h"
#include "updater/install_session.h"
#include "updater/vesk_updater.h"

// A restart long enough for the monitor to see the machine away; short writes.
inline constexpr std::uint32_t kQuickRestartMilliseconds = 700;
inline constexpr std::uint32_t kQuickWriteMilliseconds = 300;
inline const std::vector<std::string> kQuickMachine = {"--restart-ms", std::to_string(kQuickRestartMilliseconds),
                                                       "--write-ms", std::to_string(kQuickWriteMilliseconds)};
inline constexpr int kMaxInstallPolls = 200;

// The check, and the install when the check asks for one.
struct SSessionRun {
    SMachineCheck check;
    SInstallResult install;
    InstallOutcome outcome = InstallOutcome::kGaveUp;
};

using PollAction = std::function<void(CInstallSession&, const SInstallProgress&)>;
// Runs between the check and the install, as while the user reads the confirm page.
using ConfirmAction = std::function<void()>;

class CSimulatedInstall {
public:
    CSimulatedInstall();
    ~CSimulatedInstall();
    CSimulatedInstall(const CSimulatedInstall&) = delete;
    CSimulatedInstall& operator=(const CSimulatedInstall&) = delete;

    // Starts the machine with the quick times, then the options (which may change them), and
    // connects the service to it through the updater, as the front end starts. False when either
    // failed.
    bool StartMachine(std::vector<std::string> options);
    // A fresh updater over the connected service, as a new start of the front end.
    bool StartInstallerAgain();
    // The check and, when it asks for one, the install, through a session over the updater.
    SSessionRun Install(const PollAction& onPoll = nullptr, const ConfirmAction& onConfirm = nullptr,
                        int maxPolls = kMaxInstallPolls);
    // Polls the service's status once a cycle until it satisfies the condition.
    bool WaitForMachineState(const std::function<bool(std::uint32_t)>& condition);

    std::wstring DeviceName() const;
    std::wstring MachineVersion(int unit);
    // "unit kind version outcome" of every image the machine was given, in order.
    std::vector<std::string> ImagesTaken();
    // "unit kind version" of every image the machine wrote whole, in order.
    std::vector<std::string> ImagesWritten();
    CMachineProcess& Machine() { return *m_machine; }
    CVeskUpdater& Updater() { return *m_updater; }

private:
    const std::string m_name;
    CNoticeRecorder m_notices;
    std::unique_ptr<CMachineProcess> m_machine;
    std::unique_ptr<CVeskUpdater> m_updater;
};

// An updater for the named machine as the front end starts one: it connects the service unless
// its monitor runs, and has its images loaded and no install running. Null when an image is missing.
std::unique_ptr<CVeskUpdater> StartInstaller(const std::wstring& deviceName);
// The check and, when it asks for one, the install, through a session over the updater.
SSessionRun RunInstallSession(CVeskUpdater& updater, const PollAction& onPoll = nullptr,
                              const ConfirmAction& onConfirm = nullptr, int maxPolls = kMaxInstallPolls);

// The machine's name for an image the check found: "unit kind version".
std::string ImageName(const SImageCheck& image);
