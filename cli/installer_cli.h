#pragma once
// The terminal front end: lists the machines, checks one, or installs into one, through the same
// updater, install session and controller service as the wizard, under the lock that keeps a
// second copy of the installer from running; or installs into every machine, each by a copy of
// itself that shares that lock (see CInstallAll); or sets up the queues of the machines on USB
// (cli/setup_command.h).
//
// Ctrl+C during an install asks the session to stop: the machine completes the image in work, the
// update is ended, and the command ends as failed. Further ones are answered with a notice only.
// SIGTERM does the same while the machine has an image in work; otherwise, or once a stop is under
// way, it ends the program at once (exit code 1), telling the state the machine is left in.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/report.h"
#include "platform/child_process.h"
#include "platform/device_notice.h"
#include "platform/named_lock.h"
#include "protocol/vesk_usb_remote_controller.h"
#include "updater/install_session.h"

// Where the machine's PPD is installed.
inline constexpr const char* kInstalledPpdPath = TRV_INSTALLED_PPD;

// How long the list waits for each machine's first status.
inline constexpr std::uint32_t kListAnswerTimeout = 3000;

struct SCliSettings {
    std::string lockDirectory = DefaultLockDirectory();
    bool interactiveOutput = false;  // a terminal: the progress bar is drawn again in place
    SSessionLimits limits;           // of check and install
    std::uint32_t listAnswerTimeout = kListAnswerTimeout;
    std::string ppdPath = kInstalledPpdPath;  // the machine's PPD, for the queues setup creates
    std::string program = kOwnProgramPath;  // install --all starts it for each machine
};

class CInstallerCli {
public:
    // The confirmation is asked on err and read from in.
    CInstallerCli(std::istream& in, std::ostream& out, std::ostream& err, SCliSettings settings = {});
    ~CInstallerCli();
    CInstallerCli(const CInstallerCli&) = delete;
    CInstallerCli& operator=(const CInstallerCli&) = delete;

    // The whole command; its exit code.
    int Run(const SCommandLine& commandLine);

private:
    int List();
    int Check();
    int Install();
    // Starts the trace file and the debug log the command line or the environment asks for; false,
    // with the command finished, when the trace file cannot be created.
    bool StartTracing(int& exitCode);
    int Setup();
    int InstallAll();
    // The machine queues, in the case-insensitive order of the selection dialog's list.
    std::vector<std::wstring> ListQueues();
    // The queue's name as listed; nothing, after telling so, when there is no such machine queue.
    std::optional<std::wstring> FindQueue(const std::wstring& name);
    SMachineCheck CheckMachine(const std::wstring& queue, const SSessionLimits& limits);
    void ShowMachine(const std::wstring& queue, const SMachineCheck& check, bool withStatus);
    bool Confirm(CVeskUpdater& updater, const std::wstring& queue);
    // Asks on the error output and reads the answer: true for yes.
    bool Ask(const std::wstring& question);
    SInstallResult FollowInstall(CInstallSession& session, CVeskUpdater& updater);
    void OnInterrupt(CInstallSession& session, InstallStage stage);
    void OnTerminate(CInstallSession& session, const SInstallProgress& progress);
    // Tells the state the machine is left in and ends the process without waiting for anything.
    [[noreturn]] void EndAtOnce(const std::wstring& machineState);
    const char* CommandName() const;
    // Tells how the command came out; its exit code.
    int Finish(const char* outcome, int exitCode, const std::wstring& message,
               const SInstallResult* install = nullptr, FailureCause cause = FailureCause::kNone);
    // After a listing that found no machine queue: the command's end, with why CUPS could not be
    // asked when it could not, else with the message.
    int FinishWithoutQueue(const char* outcome, const std::wstring& message);

    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
    const SCliSettings m_settings;
    SCommandLine m_commandLine;
    std::unique_ptr<IReport> m_pReport;
    const CNamedLock* m_pInstanceLock;  // while a command runs
    NoticeTarget m_hSimulatorNotices;  // 0 unless the simulated machine is used
    CVeskUSBRemoteController m_listingController;  // lists the machines only
};
