#include <clocale>
#include <iostream>

#include "cli/command_line.h"
#include "cli/installer_cli.h"
#include "platform/console_output.h"
#include "platform/program_arguments.h"
#include "platform/terminal.h"

int main(int argc, char** argv)
{
    // Texts to the terminal and the arguments from it are in the user's locale.
    std::setlocale(LC_ALL, "");
    CStandardStream out(StandardStream::kOutput);
    CStandardStream err(StandardStream::kError);
    SCliSettings settings;
    settings.interactiveOutput = IsStandardOutputTerminal();
    CInstallerCli installer(std::cin, out, err, settings);
    return installer.Run(ParseCommandLine(ReadProgramArguments(argc, argv)));
}
