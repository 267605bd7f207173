#pragma once
// The terminal front end's command line: one command (list, check NAME, install NAME, install --all,
// setup, trace show FILE, trace plot FILE OUT.svg) with its options anywhere around it; "--" ends the options, for a queue name that begins
// with "-".

#include <string>
#include <vector>

enum class CliCommand { kNone, kHelp, kVersion, kList, kCheck, kInstall, kSetup, kTraceShow, kTracePlot };

enum class CommandLineError {
    kNone,
    kNoCommand,
    kUnknownCommand,
    kUnknownOption,
    kMissingName,
    kMissingFile,         // --trace, trace show or trace plot without its file names
    kUnexpectedArgument,
    kBadJobCount,         // --jobs without a whole number from 1 to kMaxJobs
    kOptionNotForCommand  // --all, --jobs or --dry-run with a command that has no use for it
};

// The most machines install --all updates at a time, and how many when --jobs does not say.
inline constexpr unsigned kMaxJobs = 16;
inline constexpr unsigned kDefaultJobs = 4;

struct SCommandLine {
    CliCommand command = CliCommand::kNone;
    std::wstring machineName;  // the machine's queue, for check and install
    bool json = false;
    bool yes = false;
    bool simulator = false;
    bool all = false;       // install: every listed machine that needs it, instead of NAME
    unsigned jobs = 0;      // install --all: at most this many at a time; 0 when not given
    bool dryRun = false;    // setup: tell what would be done, change nothing
    std::wstring traceFile;  // --trace: record the run into this file; trace show and plot: the file read
    std::wstring plotFile;   // trace plot: the picture written
    bool verbose = false;    // the debug log of every domain on standard error
    CommandLineError error = CommandLineError::kNone;
    std::wstring errorArgument;  // the argument the error is about
};

// The arguments after the program's name. Help, when asked for, wins over any error, and then the
// version.
SCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);
// What is wrong, in the user's language, followed by where the help is; empty when nothing is.
std::wstring CommandLineErrorText(const SCommandLine& commandLine);
