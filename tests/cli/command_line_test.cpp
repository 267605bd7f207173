// The command line: commands, names and options in any order, and what is wrong with it.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "resources/string_table.h"
#include "tests/support/locale_variables.h"

namespace {

// One row of the first table. The arguments leave out the program's name, and the rows fill the
// fields by position, the three flags in the order json, yes, simulator.
struct SParseCase {
    std::vector<std::wstring> arguments;
    // Each row with an error expects kNone here, even where a valid command was given, so a faulty
    // command line cannot be run by mistake.
    CliCommand command;
    // May stay filled beside an error: install A B keeps A as the name and reports B as the
    // argument too many.
    std::wstring machineName;
    bool json;
    bool yes;
    bool simulator;
    CommandLineError error;
    // Holds the argument that is wrong or, where a name is missing, the command that needs it. It
    // is empty when no command was given, as there is nothing to quote.
    std::wstring errorArgument;
};

// The brackets make an empty argument visible in a failure message: {check, ""} gives "[check] []
// ".
std::string Joined(const std::vector<std::wstring>& arguments)
{
    std::string joined;
    for (const std::wstring& argument : arguments) {
        joined += "[" + WideToUtf8(argument) + "] ";
    }
    return joined;
}

TEST(CommandLineTest, ParsesCommandsOptionsAndErrors)
{
    using E = CommandLineError;
    // Some rules show only in a pair of values. "List" is unknown because case counts, an empty
    // name is as good as none, and of two unknown options the first, -x, is the one reported.
    const SParseCase cases[] = {
        {{L"list"}, CliCommand::kList, L"", false, false, false, E::kNone, L""},
        {{L"check", L"TRV-61KZ"}, CliCommand::kCheck, L"TRV-61KZ", false, false, false, E::kNone, L""},
        {{L"install", L"TRV-61KZ"}, CliCommand::kInstall, L"TRV-61KZ", false, false, false, E::kNone, L""},
        // Options anywhere, in their long and short forms.
        {{L"--json", L"install", L"-y", L"M", L"--simulator"}, CliCommand::kInstall, L"M", true, true, true, E::kNone,
         L""},
        {{L"list", L"--yes", L"--json"}, CliCommand::kList, L"", true, true, false, E::kNone, L""},
        // "--" ends the options: a queue name may begin with "-"; "-" alone is a name.
        {{L"install", L"--", L"-odd"}, CliCommand::kInstall, L"-odd", false, false, false, E::kNone, L""},
        {{L"check", L"-"}, CliCommand::kCheck, L"-", false, false, false, E::kNone, L""},
        // Help wins over anything wrong.
        {{L"-h"}, CliCommand::kHelp, L"", false, false, false, E::kNone, L""},
        {{L"--bogus", L"install", L"--help"}, CliCommand::kHelp, L"", false, false, false, E::kNone, L""},
        {{}, CliCommand::kNone, L"", false, false, false, E::kNoCommand, L""},
        {{L"--json"}, CliCommand::kNone, L"", true, false, false, E::kNoCommand, L""},
        {{L"remove", L"M"}, CliCommand::kNone, L"", false, false, false, E::kUnknownCommand, L"remove"},
        {{L"List"}, CliCommand::kNone, L"", false, false, false, E::kUnknownCommand, L"List"},
        {{L"list", L"--force"}, CliCommand::kNone, L"", false, false, false, E::kUnknownOption, L"--force"},
        {{L"-x", L"--also", L"list"}, CliCommand::kNone, L"", false, false, false, E::kUnknownOption, L"-x"},
        {{L"install"}, CliCommand::kNone, L"", false, false, false, E::kMissingName, L"install"},
        {{L"check", L""}, CliCommand::kNone, L"", false, false, false, E::kMissingName, L"check"},
        {{L"list", L"M"}, CliCommand::kNone, L"", false, false, false, E::kUnexpectedArgument, L"M"},
        {{L"install", L"A", L"B"}, CliCommand::kNone, L"A", false, false, false, E::kUnexpectedArgument, L"B"},
    };
    for (const SParseCase& c : cases) {
        // The checks below are the same lines for each row, so without this trace a failure would
        // not say which command line it belongs to.
        SCOPED_TRACE(Joined(c.arguments));
        const SCommandLine parsed = ParseCommandLine(c.arguments);
        // EXPECT and not ASSERT, so that a failing row shows all its wrong fields and the rows
        // after it still run.
        EXPECT_EQ(parsed.command, c.command);
        EXPECT_EQ(parsed.machineName, c.machineName);
        EXPECT_EQ(parsed.json, c.json);
        EXPECT_EQ(parsed.yes, c.yes);
        EXPECT_EQ(parsed.simulator, c.simulator);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.errorArgument, c.errorArgument);
    }
}

// The options of install --all and setup, --version, and the options given to a command that has
// no use for them.
TEST(CommandLineTest, ParsesTheOptionsOfSeveralMachinesAndSetup)
{
    using E = CommandLineError;
    // The fields here are the ones that matter to install --all and setup. Machine names are left
    // to the first table.
    const struct {
        std::vector<std::wstring> arguments;
        CliCommand command;
        // Records that the option was given, not that it was accepted: list --all expects true
        // together with kOptionNotForCommand.
        bool all;
        // 0 means that no usable number was given. It cannot be mistaken for a request, since
        // --jobs 0 is an error of its own.
        unsigned jobs;
        bool dryRun;
        CommandLineError error;
        // Repeats a bad option the way it was typed: "--jobs 0" with a space when the value stood
        // apart, "--jobs=17" when it was attached.
        std::wstring errorArgument;
    } cases[] = {
        {{L"install", L"--all"}, CliCommand::kInstall, true, 0, false, E::kNone, L""},
        {{L"--jobs", L"3", L"install", L"--all"}, CliCommand::kInstall, true, 3, false, E::kNone, L""},
        {{L"install", L"--all", L"--jobs=16"}, CliCommand::kInstall, true, 16, false, E::kNone, L""},
        {{L"setup"}, CliCommand::kSetup, false, 0, false, E::kNone, L""},
        {{L"--dry-run", L"setup"}, CliCommand::kSetup, false, 0, true, E::kNone, L""},
        // --version wins over anything wrong, help over --version.
        {{L"--version"}, CliCommand::kVersion, false, 0, false, E::kNone, L""},
        {{L"--bogus", L"list", L"--version"}, CliCommand::kVersion, false, 0, false, E::kNone, L""},
        {{L"--version", L"--help"}, CliCommand::kHelp, false, 0, false, E::kNone, L""},
        // A name beside --all is one machine too many; install without either misses its name.
        {{L"install", L"--all", L"M"}, CliCommand::kNone, true, 0, false, E::kUnexpectedArgument, L"M"},
        {{L"setup", L"M"}, CliCommand::kNone, false, 0, false, E::kUnexpectedArgument, L"M"},
        // --jobs takes 1 to 16, separate or after "="; a missing value is wrong too.
        {{L"install", L"--all", L"--jobs", L"0"}, CliCommand::kNone, true, 0, false, E::kBadJobCount, L"--jobs 0"},
        {{L"install", L"--all", L"--jobs=17"}, CliCommand::kNone, true, 0, false, E::kBadJobCount, L"--jobs=17"},
        {{L"install", L"--all", L"--jobs", L"-2"}, CliCommand::kNone, true, 0, false, E::kBadJobCount, L"--jobs -2"},
        {{L"install", L"--all", L"--jobs"}, CliCommand::kNone, true, 0, false, E::kBadJobCount, L"--jobs"},
        {{L"install", L"--all", L"--jobs=x1"}, CliCommand::kNone, true, 0, false, E::kBadJobCount, L"--jobs=x1"},
        // Options of one command given to another.
        {{L"list", L"--all"}, CliCommand::kNone, true, 0, false, E::kOptionNotForCommand, L"--all"},
        {{L"install", L"M", L"--jobs", L"2"}, CliCommand::kNone, false, 2, false, E::kOptionNotForCommand,
         L"--jobs 2"},
        {{L"install", L"--all", L"--dry-run"}, CliCommand::kNone, true, 0, true, E::kOptionNotForCommand,
         L"--dry-run"},
        {{L"setup", L"--all"}, CliCommand::kNone, true, 0, false, E::kOptionNotForCommand, L"--all"},
        {{L"setup", L"--simulator"}, CliCommand::kNone, false, 0, false, E::kOptionNotForCommand, L"--simulator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const SCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_EQ(parsed.command, c.command);
        EXPECT_EQ(parsed.all, c.all);
        // In install M --jobs 2 the number is valid and stays 2, although the option does not go
        // with a single machine. An invalid number such as 17 leaves 0.
        EXPECT_EQ(parsed.jobs, c.jobs);
        EXPECT_EQ(parsed.dryRun, c.dryRun);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.errorArgument, c.errorArgument);
    }
}

TEST(CommandLineTest, ParsesTheTraceOptionsAndCommands)
{
    using E = CommandLineError;
    // Covers two ways to name a trace file: the option --trace beside another command, and the
    // plain argument of trace show or trace plot.
    const struct {
        std::vector<std::wstring> arguments;
        CliCommand command;
        // Filled the same way from either form, so --trace t.jsonl and trace show t.jsonl both
        // expect t.jsonl.
        std::wstring traceFile;
        // Only trace plot takes this second file, and it is required there: with t.jsonl alone the
        // row expects kMissingFile.
        std::wstring plotFile;
        bool verbose;
        CommandLineError error;
        // Names the command together with its second word once that is given: "trace" when it
        // stands alone, "trace show" when only the file is missing.
        std::wstring errorArgument;
    } cases[] = {
        {{L"install", L"M", L"--trace", L"t.jsonl"}, CliCommand::kInstall, L"t.jsonl", L"", false, E::kNone, L""},
        {{L"--trace=t.jsonl", L"--verbose", L"check", L"M"}, CliCommand::kCheck, L"t.jsonl", L"", true, E::kNone, L""},
        {{L"trace", L"show", L"t.jsonl"}, CliCommand::kTraceShow, L"t.jsonl", L"", false, E::kNone, L""},
        {{L"trace", L"plot", L"t.jsonl", L"out.svg"}, CliCommand::kTracePlot, L"t.jsonl", L"out.svg", false, E::kNone,
         L""},
        {{L"list", L"--trace"}, CliCommand::kNone, L"", L"", false, E::kMissingFile, L"--trace"},
        {{L"list", L"--trace="}, CliCommand::kNone, L"", L"", false, E::kMissingFile, L"--trace"},
        {{L"trace"}, CliCommand::kNone, L"", L"", false, E::kMissingFile, L"trace"},
        {{L"trace", L"show"}, CliCommand::kNone, L"", L"", false, E::kMissingFile, L"trace show"},
        {{L"trace", L"plot", L"t.jsonl"}, CliCommand::kNone, L"", L"", false, E::kMissingFile, L"trace plot"},
        {{L"trace", L"draw", L"t.jsonl"}, CliCommand::kNone, L"", L"", false, E::kUnknownCommand, L"trace draw"},
        {{L"trace", L"show", L"a", L"b"}, CliCommand::kNone, L"", L"", false, E::kUnexpectedArgument, L"b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const SCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_EQ(parsed.command, c.command);
        // After an error the file names carry no promise. trace plot t.jsonl, for one, was given a
        // file, while its row simply leaves the field empty.
        if (c.error == E::kNone) {
            EXPECT_EQ(parsed.traceFile, c.traceFile);
            EXPECT_EQ(parsed.plotFile, c.plotFile);
        }
        EXPECT_EQ(parsed.verbose, c.verbose);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.errorArgument, c.errorArgument);
    }
}

using CommandLineTextTest = CLocaleVariablesTest;

// Each error names the argument it is about and points at the help, in the user's language.
TEST_F(CommandLineTextTest, ErrorsNameTheirArgumentAndPointAtTheHelp)
{
    // The whole text is compared, including the line break between the error and the pointer to
    // the help.
    const struct {
        // Passed as the last of the three locale variables with the other two null, so it alone
        // decides the language of the row.
        const char* lang;
        std::vector<std::wstring> arguments;
        const wchar_t* expected;
    } cases[] = {
        {"C", {L"list", L"--force"},
         L"Unknown option: --force\nRun trv61kz-install --help for the commands and options."},
        {"C", {L"install"},
         L"The command install needs the name of the machine's queue.\n"
         L"Run trv61kz-install --help for the commands and options."},
        {"C", {}, L"No command given.\nRun trv61kz-install --help for the commands and options."},
        {"C", {L"install", L"--all", L"--jobs=99"},
         L"--jobs takes a whole number from 1 to 16: --jobs=99\n"
         L"Run trv61kz-install --help for the commands and options."},
        {"C", {L"check", L"M", L"--dry-run"},
         L"The option --dry-run does not go with this command.\n"
         L"Run trv61kz-install --help for the commands and options."},
        {"ja_JP.UTF-8", {L"remove"},
         L"\u4E0D\u660E\u306A\u30B3\u30DE\u30F3\u30C9\u3067\u3059\uFF1A remove\n"
         L"\u30B3\u30DE\u30F3\u30C9\u3068\u30AA\u30D7\u30B7\u30E7\u30F3\u306F trv61kz-install --help "
         L"\u3067\u8868\u793A\u3067\u304D\u307E\u3059\u3002"},
    };
    for (const auto& c : cases) {
        // Has to come before CommandLineErrorText, which picks its language while it builds the
        // text; the parsed command line holds only an error code and an argument.
        SetLocaleVariables(nullptr, nullptr, c.lang);
        EXPECT_EQ(CommandLineErrorText(ParseCommandLine(c.arguments)), c.expected) << Joined(c.arguments);
    }
    // A command line without an error gives an empty text and no pointer to the help. The Japanese
    // locale of the last row is still set here.
    EXPECT_EQ(CommandLineErrorText(ParseCommandLine({L"list"})), L"");
}

} // namespace
