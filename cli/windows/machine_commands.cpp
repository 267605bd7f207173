// Windows has no CUPS to create queues in (its printer comes with the driver), and install --all
// runs an installer process per machine, which the Windows build does not do: both are refused.
#include "cli/installer_cli.h"

#include "cli/exit_code.h"
#include "resources/string_table.h"

int CInstallerCli::Setup()
{
    return Finish("not-available", kExitUsage, LoadString(kStringCliSetupNotOnWindows));
}

int CInstallerCli::InstallAll()
{
    return Finish("not-available", kExitUsage, LoadString(kStringCliInstallAllNotOnWindows));
}
