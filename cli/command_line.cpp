#include "cli/command_line.h"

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
};

bool IsOption(const std::wstring& argument)
{
    return argument.size() > 1 && argument[0] == L'-';
}

// Sets the option's flag; false for an option the program does not have.
bool TakeOption(const std::wstring& option, SCommandLine& commandLine, bool& help)
{
    if (option == L"--help" || option == L"-h") {
        help = true;
    } else if (option == L"--json") {
        commandLine.json = true;
    } else if (option == L"--yes" || option == L"-y") {
        commandLine.yes = true;
    } else if (option == L"--simulator") {
        commandLine.simulator = true;
    } else {
        return false;
    }
    return true;
}

void SetError(SCommandLine& commandLine, CommandLineError error, const std::wstring& argument)
{
    if (commandLine.error == CommandLineError::kNone) {
        commandLine.error = error;
        commandLine.errorArgument = argument;
    }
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
        if (entry.takesName) {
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

} // namespace

SCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments)
{
    SCommandLine commandLine;
    bool help = false;
    bool optionsEnded = false;
    std::vector<std::wstring> words;
    for (const std::wstring& argument : arguments) {
        if (!optionsEnded && argument == L"--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsOption(argument)) {
            if (!TakeOption(argument, commandLine, help)) {
                SetError(commandLine, CommandLineError::kUnknownOption, argument);
            }
        } else {
            words.push_back(argument);
        }
    }
    if (help) {
        commandLine.command = CliCommand::kHelp;
        commandLine.error = CommandLineError::kNone;
        commandLine.errorArgument.clear();
        return commandLine;
    }
    if (commandLine.error == CommandLineError::kNone) {
        TakeCommand(words, commandLine);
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
    }
    // The texts without an argument have no conversion to take it.
    return FormatText(LoadString(textId).c_str(), commandLine.errorArgument.c_str()) + L"\n" +
           LoadString(kStringCliSeeHelp);
}
