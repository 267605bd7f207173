/*
 * Turns the argument list into one SCommandLine in two passes: options are taken as they come
 * while the other words are collected, and only then are the words read as a command and checked
 * against the options. That order lets an option stand before or after the command it changes, as
 * in "install --all" and "--all install". The later steps run only while no error is recorded, and
 * a misfit found at the end takes the command back. A caller that sees an error therefore finds
 * the command at kNone.
 */
#include "cli/command_line.h"

#include <algorithm>

#include "platform/text.h"
#include "resources/string_table.h"

namespace {

// takesName says that a machine name must follow the word; TakeCommand drops that need for install
// when --all is given.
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
constexpr const wchar_t* kTraceOption = L"--trace";

// What the options asked for besides the command's own flags.
struct SOptionsSeen {
    bool help = false;
    bool version = false;
    // Empty also tells CheckOptionsFitCommand that --jobs was not given at all.
    std::wstring jobs;  // the option as given, for the error text
};

// A lone "-" is a word, not an option: at least one character must follow the dash.
bool IsOption(const std::wstring& argument)
{
    return argument.size() > 1 && argument[0] == L'-';
}

// Keeps the first error only, so the message is about the leftmost bad option even when later ones
// fail too.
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
    // Two digits are enough for kMaxJobs and keep std::stoul from throwing, since empty text,
    // signs and long numbers are turned away first. "08" gives 8, while "016" is refused for its
    // length.
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](wchar_t c) {
            return c >= L'0' && c <= L'9';
        })) {
        return 0;
    }
    const unsigned count = static_cast<unsigned>(std::stoul(text));
    // "17" and "00" both end as 0: the first through this limit, the second by its own value.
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
    } else if (option == L"--verbose") {
        commandLine.verbose = true;
    } else {
        return false;
    }
    return true;
}

// Whether arguments[index] is the option name, given as "NAME VALUE" or "NAME=VALUE": then its
// value (empty when none follows), the option as given (for error texts), and the index of the
// last argument used.
bool TakeValueOption(const std::vector<std::wstring>& arguments, std::size_t& index, const wchar_t* name,
                     std::wstring& value, std::wstring& given)
{
    const std::wstring& option = arguments[index];
    // The "=" belongs to the prefix, so a longer option such as "--jobsx" does not match "--jobs".
    const std::wstring withValue = std::wstring(name) + L"=";
    if (option != name && !option.starts_with(withValue)) {
        return false;
    }
    if (option != name) {
        value = option.substr(withValue.size());
        given = option;
    } else if (index + 1 < arguments.size()) {
        // The next argument is the value whatever it looks like: "--jobs --all" takes "--all" as
        // the count. option still refers to the argument before the step, so given becomes "--jobs
        // --all".
        value = arguments[++index];
        given = option + L" " + value;
    } else {
        // An option at the very end gives an empty value, which TakeOption turns into an error.
        value.clear();
        given = option;
    }
    return true;
}

// Takes the option at arguments[index], with the value that follows it for --jobs and --trace;
// the index of the last argument used.
std::size_t TakeOption(const std::vector<std::wstring>& arguments, std::size_t index, SCommandLine& commandLine,
                       SOptionsSeen& seen)
{
    std::wstring value;
    // seen.jobs is filled even when the count is bad, because the error quotes it: "--jobs 20"
    // gives a count of 0 and an error about "--jobs 20".
    if (TakeValueOption(arguments, index, kJobsOption, value, seen.jobs)) {
        commandLine.jobs = ParseJobCount(value);
        if (commandLine.jobs == 0) {
            SetError(commandLine, CommandLineError::kBadJobCount, seen.jobs);
        }
    } else if (TakeValueOption(arguments, index, kTraceOption, commandLine.traceFile, value)) {
        // Both "--trace" at the end and "--trace=" leave the file empty. value only receives the
        // option as given here, and nothing reads it afterwards.
        if (commandLine.traceFile.empty()) {
            SetError(commandLine, CommandLineError::kMissingFile, kTraceOption);
        }
    } else if (!TakeFlag(arguments[index], commandLine, seen)) {
        SetError(commandLine, CommandLineError::kUnknownOption, arguments[index]);
    }
    return index;
}

// "trace show FILE" and "trace plot FILE OUT.svg".
void TakeTraceCommand(const std::vector<std::wstring>& words, SCommandLine& commandLine)
{
    const std::wstring action = words.size() > 1 ? words[1] : std::wstring();
    const bool plot = action == L"plot";
    // A bare "trace" counts as missing its file, while "trace foo" is an unknown command named
    // with both words.
    if (action != L"show" && !plot) {
        SetError(commandLine, action.empty() ? CommandLineError::kMissingFile : CommandLineError::kUnknownCommand,
                 action.empty() ? words[0] : words[0] + L" " + action);
        return;
    }
    const std::size_t needed = plot ? 4 : 3;
    // needed counts "trace" and the action too. The size test must come first, because begin() +
    // needed would otherwise lie past the end.
    if (words.size() < needed || std::any_of(words.begin() + 2, words.begin() + needed, [](const std::wstring& word) {
            return word.empty();
        })) {
        SetError(commandLine, CommandLineError::kMissingFile, words[0] + L" " + action);
        return;
    }
    if (words.size() > needed) {
        SetError(commandLine, CommandLineError::kUnexpectedArgument, words[needed]);
        return;
    }
    commandLine.traceFile = words[2];
    if (plot) {
        commandLine.plotFile = words[3];
    }
    commandLine.command = plot ? CliCommand::kTracePlot : CliCommand::kTraceShow;
}

void TakeCommand(const std::vector<std::wstring>& words, SCommandLine& commandLine)
{
    if (words.empty()) {
        SetError(commandLine, CommandLineError::kNoCommand, {});
        return;
    }
    if (words[0] == L"trace") {
        TakeTraceCommand(words, commandLine);
        return;
    }
    for (const SCommandWord& entry : kCommands) {
        if (words[0] != entry.word) {
            continue;
        }
        std::size_t used = 1;
        // With --all, install takes no name, so "install --all office" reports "office" as
        // unexpected. The flag is final by now because every option was taken before the words.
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
        // Reached only when the words fit exactly; the returns above leave the command at kNone.
        commandLine.command = entry.command;
        return;
    }
    SetError(commandLine, CommandLineError::kUnknownCommand, words[0]);
}

// --all and --jobs belong to install, --dry-run to setup, --jobs only beside --all; setup has no
// simulated machines.
void CheckOptionsFitCommand(SCommandLine& commandLine, const SOptionsSeen& seen)
{
    // The chain reports a single misfit, the first in this order: "list --all --jobs 4" is told
    // about --all only.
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
    // TakeCommand has already stored the command, so a misfit has to take it back.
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
        // Only the first "--" is dropped; a second one is an ordinary word.
        if (!optionsEnded && argument == L"--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsOption(argument)) {
            // TakeOption returns the last argument it used and the loop steps past it: for "--jobs
            // 4 list" it returns 1, and the loop goes on at 2.
            index = TakeOption(arguments, index, commandLine, seen);
        } else {
            words.push_back(argument);
        }
    }
    // The words are not looked at on this path, so "--help nonsense" is still help. Flags such as
    // --json keep what the options set.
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
    // The switch has no default: a new CommandLineError needs its own case, or textId stays 0.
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
    case CommandLineError::kMissingFile:
        textId = kStringCliMissingFile;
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
