#pragma once
// The terminal front end run in-process on a command line, with what it wrote kept.
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/installer_cli.h"

struct SCliRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline SCliRun RunCli(const SCliSettings& settings, const std::vector<std::wstring>& arguments,
                      const std::string& input = {})
{
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CInstallerCli cli(in, out, err, settings);
    const int exitCode = cli.Run(ParseCommandLine(arguments));
    return {exitCode, out.str(), err.str()};
}
