#pragma once
// The terminal front end's command line: one command (list, check NAME, install NAME) with its
// options anywhere around it; "--" ends the options, for a queue name that begins with "-".

#include <string>
#include <vector>

enum class CliCommand { kNone, kHelp, kList, kCheck, kInstall };

enum class CommandLineError { kNone, kNoCommand, kUnknownCommand, kUnknownOption, kMissingName, kUnexpectedArgument };

struct SCommandLine {
    CliCommand command = CliCommand::kNone;
    std::wstring machineName;  // the machine's queue, for check and install
    bool json = false;
    bool yes = false;
    bool simulator = false;
    CommandLineError error = CommandLineError::kNone;
    std::wstring errorArgument;  // the argument the error is about
};

// The arguments after the program's name. Help, when asked for, wins over any error.
SCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);
// What is wrong, in the user's language, followed by where the help is; empty when nothing is.
std::wstring CommandLineErrorText(const SCommandLine& commandLine);
