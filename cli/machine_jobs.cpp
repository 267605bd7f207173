#include "cli/machine_jobs.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/child_process.h"
#include "platform/interrupt_signal.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "simulation/simulator_block.h"
#include "trace/trace_log.h"
#include "updater/installer_lock.h"

namespace {

// The longest wait for output; a signal ends it early.
constexpr std::uint32_t kOutputWait = 200;

struct SRunningJob {
    std::size_t index;
    std::unique_ptr<CChildProcess> process;
    bool outputEnded = false;
};

// Back to waiting, with only what an earlier phase found of the machine's version.
void ResetRun(SMachineRun& run)
{
    SMachineRun fresh;
    fresh.queue = std::move(run.queue);
    fresh.versionBefore = std::move(run.versionBefore);
    run = std::move(fresh);
}

// Takes what the job wrote; true when its run changed. The job has ended once its output has ended
// and its process has.
bool FollowJob(SRunningJob& job, SMachineRun& run, bool stopAsked, bool& ended)
{
    std::string text;
    if (!job.outputEnded) {
        job.outputEnded = !job.process->ReadOutput(text);
    }
    bool changed = TakeOutput(run, text);
    int exitStatus = 0;
    ended = job.outputEnded && job.process->TryWait(exitStatus);
    if (ended) {
        EndRun(run, exitStatus, stopAsked);
        changed = true;
    }
    return changed;
}

// The interrupts of each kind passed on so far.
struct SPassedOn {
    int ctrlC = 0;
    int terminate = 0;
};

// Passes the interrupts of the kind that came since on to each running installer.
void PassOn(InterruptKind kind, int count, int& passed, const std::vector<SRunningJob>& running)
{
    for (; passed < count; ++passed) {
        for (const SRunningJob& job : running) {
            job.process->Signal(kind);
        }
    }
}

// Passes every Ctrl+C and SIGTERM that came since on to each running installer; true when any
// has come at all.
bool PassOnInterrupts(const CInterruptSignal& interrupts, SPassedOn& passedOn, const std::vector<SRunningJob>& running)
{
    const int ctrlC = interrupts.GetCount(InterruptKind::kCtrlC);
    const int terminate = interrupts.GetCount(InterruptKind::kTerminate);
    PassOn(InterruptKind::kCtrlC, ctrlC, passedOn.ctrlC, running);
    PassOn(InterruptKind::kTerminate, terminate, passedOn.terminate, running);
    return ctrlC + terminate > 0;
}

// Follows every running job; those that ended are reported and taken out. True when a run changed.
bool FollowJobs(std::vector<SRunningJob>& running, std::vector<SMachineRun>& runs, bool stopAsked,
                IMachinesReport& report)
{
    bool changed = false;
    for (auto job = running.begin(); job != running.end();) {
        bool ended = false;
        changed = FollowJob(*job, runs[job->index], stopAsked, ended) || changed;
        if (ended) {
            report.Ended(runs[job->index]);
            job = running.erase(job);
        } else {
            ++job;
        }
    }
    return changed;
}

void WaitForAnyJob(const std::vector<SRunningJob>& running)
{
    std::vector<CChildProcess*> processes;
    for (const SRunningJob& job : running) {
        processes.push_back(job.process.get());
    }
    CChildProcess::WaitForOutput(processes, kOutputWait);
}

} // namespace

CMachineJobs::CMachineJobs(SMachineJobsSettings settings, IMachinesReport& report)
    : m_settings(std::move(settings)), m_report(report), m_bInterrupted(false)
{
}

void CMachineJobs::Run(const char* command, std::vector<SMachineRun>& runs, const std::vector<std::size_t>& indexes)
{
    if (indexes.empty()) {
        return;
    }
    for (const std::size_t index : indexes) {
        ResetRun(runs[index]);
    }
    const CInterruptSignal interrupts;
    SPassedOn passedOn;
    std::vector<SRunningJob> running;
    std::size_t next = 0;
    m_report.Changed(runs);
    for (;;) {
        if (PassOnInterrupts(interrupts, passedOn, running) && !m_bInterrupted) {
            m_bInterrupted = true;
            m_report.Notice("stopping", LoadString(kStringCliAllStopping));
        }
        while (!m_bInterrupted && next < indexes.size() && running.size() < m_settings.jobs) {
            const std::size_t index = indexes[next++];
            running.push_back({index, Start(command, runs[index].queue)});
            runs[index].state = MachineRunState::kRunning;
        }
        if (FollowJobs(running, runs, m_bInterrupted, m_report)) {
            m_report.Changed(runs);
        }
        if (running.empty() && (m_bInterrupted || next == indexes.size())) {
            break;
        }
        WaitForAnyJob(running);
    }
    for (; next < indexes.size(); ++next) {
        SkipRun(runs[indexes[next]]);
        m_report.Ended(runs[indexes[next]]);
    }
    m_report.Changed(runs);
    m_report.EndPhase();
}

std::unique_ptr<CChildProcess> CMachineJobs::Start(const char* command, const std::wstring& queue) const
{
    SSpawnOptions options;
    options.environment = Environment(queue);
    options.passedFd = m_settings.instanceLockFd;
    options.passedFdNumber = kInheritedLockDescriptor;
    options.ownProcessGroup = true;
    return std::make_unique<CChildProcess>(Arguments(command, queue), options);
}

std::vector<std::string> CMachineJobs::Arguments(const char* command, const std::wstring& queue) const
{
    std::vector<std::string> arguments = {m_settings.program, command, "--json", "--yes"};
    if (m_settings.simulator) {
        arguments.push_back("--simulator");
    }
    // The queue's name may begin with "-".
    arguments.push_back("--");
    arguments.push_back(WideToAnsi(queue));
    return arguments;
}

std::vector<std::string> CMachineJobs::Environment(const std::wstring& queue) const
{
    std::vector<std::string> environment;
    if (m_settings.instanceLockFd >= 0) {
        environment.push_back(std::string(kInheritedLockVariable) + "=" + std::to_string(kInheritedLockDescriptor));
    }
    if (m_settings.simulator) {
        environment.push_back(std::string(kSimulatorNamespaceVariable) + "=" +
                              WideToUtf8(QueueSimulatorNamespace(m_settings.simulatorNamespace, queue)));
    }
    // Each machine's installer records beside this one's trace, never over it, and prints the
    // same debug log.
    if (const std::wstring traceFile = GetTraceFilePath(); !traceFile.empty()) {
        environment.push_back("TRV61KZ_TRACE=" + WideToUtf8(TraceFileOfPart(traceFile, queue)));
    }
    if (const std::string domains = GetDebugDomains(); !domains.empty()) {
        environment.push_back("TRV61KZ_DEBUG=" + domains);
    }
    return environment;
}
