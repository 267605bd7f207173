#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/installer_cli.h"
#include "platform/terminal.h"
#include "platform/text.h"

int main(int argc, char** argv)
{
    // Texts to the terminal and the arguments from it are in the user's locale.
    std::setlocale(LC_ALL, "");
    std::vector<std::wstring> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(AnsiToWide(argv[index], std::strlen(argv[index])));
    }
    SCliSettings settings;
    settings.interactiveOutput = IsStandardOutputTerminal();
    CInstallerCli installer(std::cin, std::cout, std::cerr, settings);
    return installer.Run(ParseCommandLine(arguments));
}
