/*
 * Carries out one parsed command and returns the process's exit code. Run deals with help,
 * version, trace commands and usage errors first, because they need neither tracing nor the
 * installer lock; then it starts tracing, takes the lock and hands over to the command's method.
 * Those methods find queues through the listing controller and open a separate connection for a
 * machine they check or install. Results go through Finish to the report that Run created, so Run
 * must have chosen the report before anything else can end the command.
 */
#include "cli/installer_cli.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <utility>

#include "cli/carried_versions.h"
#include "cli/exit_code.h"
#include "cli/json_report.h"
#include "cli/machine_connection.h"
#include "cli/outcome_text.h"
#include "cli/text_report.h"
#include "cli/trace_command.h"
#include "platform/console_output.h"
#include "platform/interrupt_signal.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "resources/version_info.h"
#include "trace/trace_log.h"
#include "updater/failure_cause_text.h"
#include "updater/installer_lock.h"
#include "updater/machine_words.h"

namespace {

// Compares character by character in lower case, so "Office" and "office" are equal to the sort,
// and a name that is a prefix of another comes first.
bool LessIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<std::wint_t>(x)) < std::towlower(static_cast<std::wint_t>(y));
    });
}

// "y" or "yes" in any case, blanks around it allowed.
bool IsYes(std::string answer)
{
    // The parameter is unsigned char because std::isspace is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    answer.erase(answer.begin(), std::find_if_not(answer.begin(), answer.end(), isBlank));
    // base() of the reverse search points just past the last character that is not blank, so " Yes
    // " becomes "Yes". An answer of blanks only is already empty here and counts as no.
    answer.erase(std::find_if_not(answer.rbegin(), answer.rend(), isBlank).base(), answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

// A negative row means no image is in work, which the report gets as a null pointer.
const FirmwareImage* ImageInWork(const CVeskUpdater& updater, const SInstallProgress& progress)
{
    return progress.row >= 0 ? &updater.GetImages()[static_cast<std::size_t>(progress.row)] : nullptr;
}

// The state an install ended at this poll leaves the machine of the queue in.
std::wstring EndedStateText(const SInstallProgress& progress, bool imageInWork, const std::wstring& queue)
{
    // Finishing is tested first and so wins even when an image is in work. The machine counts as
    // untouched only if the install is still starting and its phase is normal; every other case is
    // told as update mode.
    if (progress.stage == InstallStage::kFinishing) {
        return FormatText(LoadString(kStringCliEndedWhileFinishing).c_str(), queue.c_str());
    }
    if (imageInWork) {
        return LoadString(kStringCliEndedWhileWriting);
    }
    const bool unchanged = progress.stage == InstallStage::kStarting && progress.machinePhase == MachinePhase::kNormal;
    return LoadString(unchanged ? kStringCliEndedBeforeStart : kStringCliEndedInUpdateMode);
}

} // namespace

CInstallerCli::CInstallerCli(std::istream& in, std::ostream& out, std::ostream& err, SCliSettings settings)
    : m_in(in), m_out(out), m_err(err), m_settings(std::move(settings)), m_pInstanceLock(nullptr), m_hSimulatorNotices(0)
{
}

// The handle is still 0 when no run with the simulator registered a target.
CInstallerCli::~CInstallerCli()
{
    UnregisterNoticeTarget(m_hSimulatorNotices);
}

int CInstallerCli::Run(const SCommandLine& commandLine)
{
    // Kept as a copy because the command methods, CommandName and StartTracing read it later.
    m_commandLine = commandLine;
    // Help is written straight to the output before a report exists, so it is plain text even with
    // --json.
    if (commandLine.command == CliCommand::kHelp) {
        m_out << ToPrintedText(LoadString(kStringCliUsage) + L"\n" + ExitCodeLines());
        m_out.flush();
        return kExitOk;
    }
    if (commandLine.json) {
        m_pReport = std::make_unique<CJsonReport>(m_out);
    } else {
        m_pReport = std::make_unique<CTextReport>(m_out, m_err, m_settings.interactiveOutput);
    }
    if (commandLine.command == CliCommand::kVersion) {
        m_pReport->Version(CarriedVersions());
        return kExitOk;
    }
    if (IsTraceCommand(commandLine.command)) {
        return RunTraceCommand(commandLine, *m_pReport, m_out);
    }
    // ParseCommandLine leaves the command at kNone on an error, so the version and trace branches
    // above cannot hide one.
    if (commandLine.error != CommandLineError::kNone) {
        return Finish("usage", kExitUsage, CommandLineErrorText(commandLine));
    }
    if (int exitCode = kExitOk; !StartTracing(exitCode)) {
        return exitCode;
    }
    SLockFileFault lockFault;
    // The inherited lock is tried first: a process started by install --all would otherwise
    // compete for the lock on its own.
    std::unique_ptr<CNamedLock> lock = TakeInheritedInstallerLock(m_settings.lockDirectory);
    if (lock) {
        // Started by install --all: should it die, its machine's install goes on all the same.
        IgnoreBrokenPipe();
    } else {
        lock = TakeInstallerLock(lockFault, m_settings.lockDirectory);
    }
    // Without a lock there are two cases: a recorded fault means the lock file could not be used,
    // and no fault means another installer holds it.
    if (!lock && lockFault.error != LockFileError::kNone) {
        return Finish("lock-file", kExitLockFile, LockFileFaultText(lockFault));
    }
    if (!lock) {
        return Finish("already-running", kExitAlreadyRunning, LoadString(kStringAlreadyRunning));
    }
    // The local lock owns it and releases it when Run returns; the member only lends it to the
    // command methods, so it must not be used after that.
    m_pInstanceLock = lock.get();
    // The test for 0 keeps a second Run on the same object from registering another target.
    if (commandLine.simulator && m_hSimulatorNotices == 0) {
        // Nothing here waits for a machine to appear; the polls notice it.
        m_hSimulatorNotices = RegisterNoticeTarget([](std::uint32_t, std::uintptr_t) {});
    }
    switch (commandLine.command) {
    case CliCommand::kList:
        return List();
    case CliCommand::kCheck:
        return Check();
    case CliCommand::kSetup:
        return Setup();
    // Help, version, trace commands and errors have returned above, so only install is left.
    default:
        return Install();
    }
}

// Returns false only when the trace file cannot be started; the result is then already reported
// and exitCode is set. A problem with the debug log gives just a warning, and the run goes on.
bool CInstallerCli::StartTracing(int& exitCode)
{
    if (m_commandLine.verbose) {
        SetAllDebugDomains();
    }
    const std::string warning = StartDebugLogFromEnvironment();
    if (!warning.empty()) {
        m_err << warning << '\n';
        m_err.flush();
    }
    // A file named by --trace wins over the one from the environment.
    const std::wstring file = m_commandLine.traceFile.empty() ? TraceFileFromEnvironment() : m_commandLine.traceFile;
    std::string error;
    if (!file.empty() && !StartTraceFile(file, error)) {
        exitCode = Finish("trace-file", kExitUsage,
                          FormatText(LoadString(kStringCliTraceFileFailed).c_str(), file.c_str(), Utf8ToWide(error).c_str()));
        return false;
    }
    TraceProgramStart("trv61kz-install", OwnFileVersion());
    return true;
}

int CInstallerCli::List()
{
    const std::vector<std::wstring> queues = ListQueues();
    if (queues.empty()) {
        return FinishWithoutQueue("no-queue", LoadString(kStringDriverMissing));
    }
    // The limits are copied so that the list's own answer timeout does not reach the other
    // commands.
    SSessionLimits limits = m_settings.limits;
    limits.answerTimeout = m_settings.listAnswerTimeout;
    for (const std::wstring& queue : queues) {
        // Each machine is shown as soon as it is checked. What the check finds does not change the
        // exit code, which is kExitOk once there is a queue.
        ShowMachine(queue, CheckMachine(queue, limits), true);
    }
    return Finish("listed", kExitOk, {});
}

int CInstallerCli::Check()
{
    const std::optional<std::wstring> queue = FindQueue(m_commandLine.machineName);
    // FindQueue has already reported the result, so a second Finish here would report twice.
    if (!queue) {
        return kExitNoMachine;
    }
    const SMachineCheck check = CheckMachine(*queue, m_settings.limits);
    ShowMachine(*queue, check, false);
    return Finish(OutcomeKey(check.outcome), ExitCodeOf(check.outcome), CheckText(check), nullptr, check.cause);
}

int CInstallerCli::Install()
{
    if (m_commandLine.all) {
        return InstallAll();
    }
    const std::optional<std::wstring> queue = FindQueue(m_commandLine.machineName);
    if (!queue) {
        return kExitNoMachine;
    }
    // The session works on the connection's updater, so the connection is declared first and
    // destroyed last. Check and install share both.
    CMachineConnection connection(*queue, m_hSimulatorNotices);
    CInstallSession session(connection.Updater(), m_settings.limits);
    const SMachineCheck check = session.Check();
    ShowMachine(*queue, check, false);
    // Anything but a needed install, such as a machine already up to date, ends the command before
    // the user is asked.
    if (check.outcome != InstallOutcome::kNeedsInstall) {
        return Finish(OutcomeKey(check.outcome), ExitCodeOf(check.outcome), CheckText(check), nullptr, check.cause);
    }
    if (!m_commandLine.yes && !Confirm(connection.Updater(), *queue)) {
        return Finish("not-confirmed", kExitNotConfirmed, LoadString(kStringCliNotConfirmed));
    }
    const SInstallResult result = FollowInstall(session, connection.Updater());
    return Finish(OutcomeKey(result.outcome), ExitCodeOf(result.outcome), InstallResultText(result), &result,
                  result.cause);
}

std::vector<std::wstring> CInstallerCli::ListQueues()
{
    std::vector<std::wstring> queues;
    const int count = m_listingController.EnumerateDevices();
    for (int index = 0; index < count; ++index) {
        // An entry without a name is left out, so the list can be shorter than the count.
        if (const wchar_t* name = m_listingController.GetDeviceName(index)) {
            queues.emplace_back(name);
        }
    }
    // The stable sort keeps names that differ only in case in the order they were enumerated.
    std::stable_sort(queues.begin(), queues.end(), LessIgnoringCase);
    return queues;
}

// Returns the name as the queue list spells it, not as typed: "OFFICE" finds "Office". On a miss
// it reports the final result itself, so callers only return the exit code.
std::optional<std::wstring> CInstallerCli::FindQueue(const std::wstring& name)
{
    // Queue names are the scheduler's, which ignores case in them.
    for (const std::wstring& queue : ListQueues()) {
        if (EqualsIgnoringCase(queue, name)) {
            return queue;
        }
    }
    FinishWithoutQueue("no-such-queue", FormatText(LoadString(kStringCliNoSuchQueue).c_str(), name.c_str()));
    return std::nullopt;
}

// The connection lives for this call only, so the list holds one machine at a time.
SMachineCheck CInstallerCli::CheckMachine(const std::wstring& queue, const SSessionLimits& limits)
{
    CMachineConnection connection(queue, m_hSimulatorNotices);
    return CInstallSession(connection.Updater(), limits).Check();
}

void CInstallerCli::ShowMachine(const std::wstring& queue, const SMachineCheck& check, bool withStatus)
{
    m_pReport->Machine({queue, kConnectionName, check, withStatus});
}

bool CInstallerCli::Confirm(CVeskUpdater& updater, const std::wstring& queue)
{
    return Ask(FormatText(LoadString(kStringCliConfirmInstall).c_str(), updater.GetInstallVersion().c_str(),
                          queue.c_str(), kConnectionName));
}

bool CInstallerCli::Ask(const std::wstring& question)
{
    // The question goes to the error stream, which keeps the output stream for the report, JSON
    // included.
    m_err << ToPrintedText(question);
    m_err.flush();
    std::string answer;
    // The end of the input counts as no. Nobody pressed Enter then, so the line is ended here.
    if (!std::getline(m_in, answer)) {
        m_err << '\n';
        return false;
    }
    return IsYes(answer);
}

// Each poll compares the number of signals received with the number answered, so none is lost
// between polls. Two Ctrl+C in one poll call OnInterrupt twice: the first asks for the stop, the
// second gets the notice that it cannot interrupt.
SInstallResult CInstallerCli::FollowInstall(CInstallSession& session, CVeskUpdater& updater)
{
    const CInterruptSignal interrupts;
    int answeredTerminate = 0;
    int answeredCtrlC = 0;
    return session.Install([&](const SInstallProgress& progress) {
        // Termination is handled before the return for the starting stage, so it works even before
        // the install runs.
        for (; answeredTerminate < interrupts.GetCount(InterruptKind::kTerminate); ++answeredTerminate) {
            OnTerminate(session, progress);
        }
        // Ctrl+C before the start request is answered once the install runs, as it always was.
        if (progress.stage == InstallStage::kStarting) {
            return;
        }
        for (; answeredCtrlC < interrupts.GetCount(InterruptKind::kCtrlC); ++answeredCtrlC) {
            OnInterrupt(session, progress.stage);
        }
        m_pReport->Progress(progress, ImageInWork(updater, progress));
    });
}

// Only the first Ctrl+C during the installing stage asks for a stop; in any other stage, or once a
// stop is requested, the user just gets a notice.
void CInstallerCli::OnInterrupt(CInstallSession& session, InstallStage stage)
{
    if (!session.IsStopRequested() && stage == InstallStage::kInstalling) {
        session.RequestStop();
        m_pReport->Notice("stopping", LoadString(kStringCliStopping));
    } else {
        m_pReport->Notice("cannot-interrupt", LoadString(kStringCliCannotInterrupt));
    }
}

// With an image in work, the first request only asks the session to stop and the polls go on. A
// second one, or one that comes with no image in work, ends the process.
void CInstallerCli::OnTerminate(CInstallSession& session, const SInstallProgress& progress)
{
    const bool imageInWork = session.IsImageInWork();
    if (imageInWork && !session.IsStopRequested()) {
        session.RequestStop();
        m_pReport->Notice("stopping", LoadString(kStringCliStoppingOnTerminate));
        return;
    }
    EndAtOnce(EndedStateText(progress, imageInWork, m_commandLine.machineName));
}

// Does not return. The result must be reported first, because std::_Exit runs no destructors and
// flushes no streams.
void CInstallerCli::EndAtOnce(const std::wstring& machineState)
{
    Finish("terminated", kExitFailed, machineState);
    // Nothing more goes to the machine and no thread is waited for; the kernel gives back the
    // locks, files and devices the process holds. The report has flushed what it wrote.
    std::_Exit(kExitFailed);
}

const char* CInstallerCli::CommandName() const
{
    switch (m_commandLine.command) {
    case CliCommand::kList:
        return "list";
    case CliCommand::kCheck:
        return "check";
    case CliCommand::kInstall:
        return "install";
    case CliCommand::kSetup:
        return "setup";
    // A usage error has no command to name, so the report gets a null pointer.
    default:
        return nullptr;
    }
}

// Passes the exit code through so that callers can report and return in one statement. The braces
// fill the result by position, so their order must follow its fields.
int CInstallerCli::Finish(const char* outcome, int exitCode, const std::wstring& message,
                          const SInstallResult* install, FailureCause cause)
{
    m_pReport->Result({CommandName(), outcome, exitCode, message, install, cause});
    return exitCode;
}

// Reads the listing controller's last failure, so it belongs right after ListQueues. A recorded
// cause replaces the caller's message, since a failed listing says nothing about whether the queue
// exists.
int CInstallerCli::FinishWithoutQueue(const char* outcome, const std::wstring& message)
{
    const FailureCause cause = m_listingController.GetLastFailureCause();
    if (cause == FailureCause::kNone) {
        return Finish(outcome, kExitNoMachine, message);
    }
    return Finish(outcome, kExitNoMachine, FailureCauseText(cause), nullptr, cause);
}
