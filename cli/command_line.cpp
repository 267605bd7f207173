#include "cli/command_line.h"

#include <algorithm>

#include "platform/text.h"
#include "resources/string_table.h"

namespace {

struct SCommandWord {
    const wchar_t* word;
    CliCommand command;
    bool takesName;
};

constexpr SCommandWord kCommands[] = {
    {L"list", CliCommand::kList, false},
    {L"check", CliCommand::kCheck, true},
    {L"install", CliCommand::kInstall, true},
    {L"setup", CliCommand::kSetup, false},
};

constexpr const wchar_t* kJobsOption = L"--jobs";

// What the options asked for besides the command's own flags.
struct SOptionsSeen {
    bool help = false;
    bool version = false;
    std::wstring jobs;  // the option as given, for the error text
};

bool IsOption(const std::wstring& argument)
{
    return argument.size() > 1 && argument[0] == L'-';
}

void SetError(SCommandLine& commandLine, CommandLineError error, const std::wstring& argument)
{
    if (commandLine.error == CommandLineError::kNone) {
        commandLine.error = error;
        commandLine.errorArgument = argument;
    }
}

// A whole number from 1 to kMaxJobs; 0 for anything else.
unsigned ParseJobCount(const std::wstring& text)
{
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](wchar_t c) {
            return c >= L'0' && c <= L'9';
        })) {
        return 0;
    }
    const unsigned count = static_cast<unsigned>(std::stoul(text));
    return count <= kMaxJobs ? count : 0;
}

// Sets the flag of a flag option; false for an option that is not one.
bool TakeFlag(const std::wstring& option, SCommandLine& commandLine, SOptionsSeen& seen)
{
    if (option == L"--help" || option == L"-h") {
        seen.help = true;
    } else if (option == L"--version") {
        seen.version = true;
    } else if (option == L"--json") {
        commandLine.json = true;
    } else if (option == L"--yes" || option == L"-y") {
        commandLine.yes = true;
    } else if (option == L"--simulator") {
        commandLine.simulator = true;
    } else if (option == L"--all") {
        commandLine.all = true;
    } else if (option == L"--dry-run") {
        commandLine.dryRun = true;
    } else {
        return false;
    }
    return true;
}

// Takes the option at arguments[index], with the value that follows it for --jobs; the index of
// the last argument used.
std::size_t TakeOption(const std::vector<std::wstring>& arguments, std::size_t index, SCommandLine& commandLine,
                       SOptionsSeen& seen)
{
    const std::wstring& option = arguments[index];
    const std::wstring jobsWithValue = std::wstring(kJobsOption) + L"=";
    if (option == kJobsOption || option.starts_with(jobsWithValue)) {
        const bool separate = option == kJobsOption;
        const bool hasValue = !separate || index + 1 < arguments.size();
        const std::wstring value =
            separate ? (hasValue ? arguments[index + 1] : std::wstring()) : option.substr(jobsWithValue.size());
        commandLine.jobs = ParseJobCount(value);
        seen.jobs = separate ? option + (hasValue ? L" " + value : std::wstring()) : option;
        if (commandLine.jobs == 0) {
            SetError(commandLine, CommandLineError::kBadJobCount, seen.jobs);
        }
        return separate && hasValue ? index + 1 : index;
    }
    if (!TakeFlag(option, commandLine, seen)) {
        SetError(commandLine, CommandLineError::kUnknownOption, option);
    }
    return index;
}

void TakeCommand(const std::vector<std::wstring>& words, SCommandLine& commandLine)
{
    if (words.empty()) {
        SetError(commandLine, CommandLineError::kNoCommand, {});
        return;
    }
    for (const SCommandWord& entry : kCommands) {
        if (words[0] != entry.word) {
            continue;
        }
        std::size_t used = 1;
        const bool takesName = entry.takesName && !(entry.command == CliCommand::kInstall && commandLine.all);
        if (takesName) {
            if (words.size() < 2 || words[1].empty()) {
                SetError(commandLine, CommandLineError::kMissingName, words[0]);
                return;
            }
            commandLine.machineName = words[1];
            used = 2;
        }
        if (words.size() > used) {
            SetError(commandLine, CommandLineError::kUnexpectedArgument, words[used]);
            return;
        }
        commandLine.command = entry.command;
        return;
    }
    SetError(commandLine, CommandLineError::kUnknownCommand, words[0]);
}

// --all and --jobs belong to install, --dry-run to setup, --jobs only beside --all; setup has no
// simulated machines.
void CheckOptionsFitCommand(SCommandLine& commandLine, const SOptionsSeen& seen)
{
    const bool install = commandLine.command == CliCommand::kInstall;
    if (commandLine.all && !install) {
        SetError(commandLine, CommandLineError::kOptionNotForCommand, L"--all");
    } else if (!seen.jobs.empty() && !(install && commandLine.all)) {
        SetError(commandLine, CommandLineError::kOptionNotForCommand, seen.jobs);
    } else if (commandLine.dryRun && commandLine.command != CliCommand::kSetup) {
        SetError(commandLine, CommandLineError::kOptionNotForCommand, L"--dry-run");
    } else if (commandLine.simulator && commandLine.command == CliCommand::kSetup) {
        // setup looks for machines on USB only
        SetError(commandLine, CommandLineError::kOptionNotForCommand, L"--simulator");
    }
    if (commandLine.error != CommandLineError::kNone) {
        commandLine.command = CliCommand::kNone;
    }
}

} // namespace

SCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments)
{
    SCommandLine commandLine;
    SOptionsSeen seen;
    bool optionsEnded = false;
    std::vector<std::wstring> words;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::wstring& argument = arguments[index];
        if (!optionsEnded && argument == L"--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsOption(argument)) {
            index = TakeOption(arguments, index, commandLine, seen);
        } else {
            words.push_back(argument);
        }
    }
    if (seen.help || seen.version) {
        commandLine.command = seen.help ? CliCommand::kHelp : CliCommand::kVersion;
        commandLine.error = CommandLineError::kNone;
        commandLine.errorArgument.clear();
        return commandLine;
    }
    if (commandLine.error == CommandLineError::kNone) {
        TakeCommand(words, commandLine);
    }
    if (commandLine.error == CommandLineError::kNone) {
        CheckOptionsFitCommand(commandLine, seen);
    }
    return commandLine;
}

std::wstring CommandLineErrorText(const SCommandLine& commandLine)
{
    int textId = 0;
    switch (commandLine.error) {
    case CommandLineError::kNone:
        return {};
    case CommandLineError::kNoCommand:
        textId = kStringCliNoCommand;
        break;
    case CommandLineError::kUnknownCommand:
        textId = kStringCliUnknownCommand;
        break;
    case CommandLineError::kUnknownOption:
        textId = kStringCliUnknownOption;
        break;
    case CommandLineError::kMissingName:
        textId = kStringCliMissingName;
        break;
    case CommandLineError::kUnexpectedArgument:
        textId = kStringCliUnexpectedArgument;
        break;
    case CommandLineError::kBadJobCount:
        textId = kStringCliBadJobCount;
        break;
    case CommandLineError::kOptionNotForCommand:
        textId = kStringCliOptionNotForCommand;
        break;
    }
    // The texts without an argument have no conversion to take it.
    return FormatText(LoadString(textId).c_str(), commandLine.errorArgument.c_str()) + L"\n" +
           LoadString(kStringCliSeeHelp);
}
