#include "cli/machine_jobs.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/child_process.h"
#include "platform/interrupt_signal.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "simulation/simulator_block.h"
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
    int passedCtrlC = 0;
    int passedTerminate = 0;
    std::vector<SRunningJob> running;
    std::size_t next = 0;
    m_report.Changed(runs);
    for (;;) {
        const int ctrlC = interrupts.GetCount(InterruptKind::kCtrlC);
        const int terminate = interrupts.GetCount(InterruptKind::kTerminate);
        for (; passedCtrlC < ctrlC; ++passedCtrlC) {
            for (const SRunningJob& job : running) {
                job.process->Signal(InterruptKind::kCtrlC);
            }
        }
        for (; passedTerminate < terminate; ++passedTerminate) {
            for (const SRunningJob& job : running) {
                job.process->Signal(InterruptKind::kTerminate);
            }
        }
        if (ctrlC + terminate > 0 && !m_bInterrupted) {
            m_bInterrupted = true;
            m_report.Notice("stopping", LoadString(kStringCliAllStopping));
        }
        while (!m_bInterrupted && next < indexes.size() && running.size() < m_settings.jobs) {
            const std::size_t index = indexes[next++];
            SSpawnOptions options;
            options.environment = Environment(runs[index].queue);
            options.passedFd = m_settings.instanceLockFd;
            options.passedFdNumber = kInheritedLockDescriptor;
            options.ownProcessGroup = true;
            running.push_back({index, std::make_unique<CChildProcess>(Arguments(command, runs[index].queue), options)});
            runs[index].state = MachineRunState::kRunning;
        }
        bool changed = false;
        for (auto job = running.begin(); job != running.end();) {
            bool ended = false;
            changed = FollowJob(*job, runs[job->index], m_bInterrupted, ended) || changed;
            if (ended) {
                m_report.Ended(runs[job->index]);
                job = running.erase(job);
            } else {
                ++job;
            }
        }
        if (changed) {
            m_report.Changed(runs);
        }
        if (running.empty() && (m_bInterrupted || next == indexes.size())) {
            break;
        }
        std::vector<CChildProcess*> processes;
        for (const SRunningJob& job : running) {
            processes.push_back(job.process.get());
        }
        CChildProcess::WaitForOutput(processes, kOutputWait);
    }
    for (; next < indexes.size(); ++next) {
        SkipRun(runs[indexes[next]]);
        m_report.Ended(runs[indexes[next]]);
    }
    m_report.Changed(runs);
    m_report.EndPhase();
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
    return environment;
}
