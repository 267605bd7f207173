#pragma once
// install --all: every listed machine that needs it is installed, each by an installer process of
// its own, several at a time. Without --yes each machine is checked first (a process each, too)
// and the user is asked once, with the machines that will be installed; with --yes every machine
// is installed that its own check finds older. A failure on one machine never stops the others.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/machine_jobs.h"
#include "cli/machines_report.h"

struct SInstallAllSettings {
    SMachineJobsSettings jobs;
    bool json = false;
    bool interactiveOutput = false;
    bool askFirst = true;
};

// Asks the question; true when the user agrees.
using AskFunction = std::function<bool(const std::wstring& question)>;

class CInstallAll {
public:
    CInstallAll(SInstallAllSettings settings, std::ostream& out, std::ostream& err);

    // The exit code: see ExitCodeOfRuns; kExitNotConfirmed, with nothing sent and no summary, when
    // the user did not agree.
    int Run(const std::vector<std::wstring>& queues, const AskFunction& ask);

private:
    const SInstallAllSettings m_settings;
    std::unique_ptr<IMachinesReport> m_pReport;
};

// The question before the install: the machines that will be installed, with their versions now.
std::wstring InstallAllQuestion(const std::vector<SMachineRun>& runs, const std::vector<std::size_t>& toInstall);
