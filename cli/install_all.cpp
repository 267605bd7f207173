/*
 * Takes many queues through CMachineJobs, first as checks when the user is to be asked, then as
 * installs. The selection is a separate list of indexes, so runs keeps each queue at its place for
 * the summary and the exit code.
 */
#include "cli/install_all.h"

#include <numeric>
#include <utility>

#include "cli/exit_code.h"
#include "cli/machine_connection.h"
#include "cli/machines_json_report.h"
#include "cli/machines_text_report.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "updater/firmware_image.h"

namespace {

// The version the images the program carries are named by.
std::wstring CarriedVersion()
{
    return LoadFirmwareImage(kFirmwareImageTable[kInstallVersionRow]).version;
}

std::unique_ptr<IMachinesReport> MakeReport(const SInstallAllSettings& settings, std::ostream& out, std::ostream& err)
{
    if (settings.json) {
        return std::make_unique<CMachinesJsonReport>(out);
    }
    return std::make_unique<CMachinesTextReport>(out, err, settings.interactiveOutput);
}

} // namespace

// m_settings must stay declared before m_pReport: members are initialized in declaration order,
// and MakeReport reads the member, not the parameter that was moved from.
CInstallAll::CInstallAll(SInstallAllSettings settings, std::ostream& out, std::ostream& err)
    : m_settings(std::move(settings)), m_pReport(MakeReport(m_settings, out, err))
{
}

int CInstallAll::Run(const std::vector<std::wstring>& queues, const AskFunction& ask)
{
    std::vector<SMachineRun> runs(queues.size());
    std::vector<std::size_t> toInstall(queues.size());
    std::iota(toInstall.begin(), toInstall.end(), std::size_t{0});
    for (const std::size_t index : toInstall) {
        runs[index].queue = queues[index];
    }
    CMachineJobs jobs(m_settings.jobs, *m_pReport);
    if (m_settings.askFirst) {
        jobs.Run("check", runs, toInstall);
        // Only indexes are dropped, never runs: of 0, 1, 2, when run 1 needs nothing, 0 and 2
        // remain.
        std::erase_if(toInstall, [&runs](std::size_t index) { return !NeedsInstall(runs[index]); });
        // With nothing to install, or after a stop, no question is asked and the code goes on to
        // the summary.
        if (!toInstall.empty() && !jobs.WasInterrupted() && !ask(InstallAllQuestion(runs, toInstall))) {
            return kExitNotConfirmed;
        }
    }
    // After a stop during the checks, the machines that need it are told as not started.
    jobs.Run("install", runs, toInstall);
    const int exitCode = ExitCodeOfRuns(runs);
    m_pReport->Summary(runs, exitCode);
    return exitCode;
}

// Each entry of toInstall must be a valid index into runs.
std::wstring InstallAllQuestion(const std::vector<SMachineRun>& runs, const std::vector<std::size_t>& toInstall)
{
    std::wstring machines;
    for (const std::size_t index : toInstall) {
        machines += FormatText(L"  %s (%s)\n", runs[index].queue.c_str(), runs[index].versionBefore.c_str());
    }
    return FormatText(LoadString(kStringCliAllConfirm).c_str(), CarriedVersion().c_str(), machines.c_str(),
                      kConnectionName);
}
