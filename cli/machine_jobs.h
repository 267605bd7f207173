#pragma once
// install --all's machines, each served by an installer process of its own (a controller service
// serves one machine a process): `trv61kz-install COMMAND --json --yes -- QUEUE`, at most a number
// of them at a time, their JSON lines followed into the runs and the report.
//
// Ctrl+C and SIGTERM are passed on to the running installers, each of which lets its machine
// complete the image in work as a single install does; no further machine is started then, and
// every running one is waited for.

#include <memory>
#include <string>
#include <vector>

#include "cli/machine_run.h"
#include "cli/machines_report.h"
#include "platform/child_process.h"

struct SMachineJobsSettings {
    std::string program;         // the installer to start for each machine
    unsigned jobs = 1;           // at most this many at a time
    bool simulator = false;      // the simulated machines, each in its queue's namespace
    std::wstring simulatorNamespace;  // this process's, inside which the queues' are made
    int instanceLockFd = -1;     // the installer's lock this process holds, passed on to each
};

class CMachineJobs {
public:
    CMachineJobs(SMachineJobsSettings settings, IMachinesReport& report);

    // Runs the command for the runs of the indexes until each has ended or, after a stop, was
    // never started.
    void Run(const char* command, std::vector<SMachineRun>& runs, const std::vector<std::size_t>& indexes);
    // A Ctrl+C or SIGTERM came during a run.
    bool WasInterrupted() const { return m_bInterrupted; }

private:
    // The installer of the queue running the command.
    std::unique_ptr<CChildProcess> Start(const char* command, const std::wstring& queue) const;
    std::vector<std::string> Arguments(const char* command, const std::wstring& queue) const;
    std::vector<std::string> Environment(const std::wstring& queue) const;

    const SMachineJobsSettings m_settings;
    IMachinesReport& m_report;
    bool m_bInterrupted;
};
