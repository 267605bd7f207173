// The commands that stand on CUPS and on child processes: setup creates CUPS queues, and
// install --all runs an installer process per machine.
#include "cli/installer_cli.h"

#include "cli/exit_code.h"
#include "cli/install_all.h"
#include "cli/setup_command.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "simulation/simulator_block.h"

// Under the installer's lock like every command: two setups at once could both give the free name
// TRV-61KZ to their machines, and the later request would turn the earlier queue to its machine.
int CInstallerCli::Setup()
{
    const SSetupResult result = RunSetup(*m_pReport, m_commandLine.dryRun, m_settings.ppdPath);
    return Finish(result.outcome, result.exitCode, result.message, nullptr, result.cause);
}

int CInstallerCli::InstallAll()
{
    const std::vector<std::wstring> queues = ListQueues();
    if (queues.empty()) {
        return FinishWithoutQueue("no-queue", LoadString(kStringDriverMissing));
    }
    SInstallAllSettings settings;
    settings.jobs.program = m_settings.program;
    settings.jobs.jobs = m_commandLine.jobs != 0 ? m_commandLine.jobs : kDefaultJobs;
    settings.jobs.simulator = m_commandLine.simulator;
    settings.jobs.simulatorNamespace = Utf8ToWide(ReadEnvironmentVariable(kSimulatorNamespaceVariable));
    settings.jobs.instanceLockFd = m_pInstanceLock->GetDescriptor();
    settings.json = m_commandLine.json;
    settings.interactiveOutput = m_settings.interactiveOutput;
    settings.askFirst = !m_commandLine.yes;
    const int exitCode =
        CInstallAll(settings, m_out, m_err).Run(queues, [this](const std::wstring& question) { return Ask(question); });
    if (exitCode == kExitNotConfirmed) {
        return Finish("not-confirmed", kExitNotConfirmed, LoadString(kStringCliNotConfirmed));
    }
    return exitCode;
}
