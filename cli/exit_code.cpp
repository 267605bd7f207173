/*
 * Maps install outcomes to process exit codes with a switch, and builds the help's list of codes
 * from a table.
 */
#include "cli/exit_code.h"

#include "platform/text.h"
#include "resources/string_table.h"

namespace {

struct SExitCodeText {
    ExitCode code;
    StringId text;
};

// The help prints the rows in this order, and a code without a row would not appear there.
constexpr SExitCodeText kExitCodeTexts[] = {
    {kExitOk, kStringCliExitOk},
    {kExitFailed, kStringCliExitFailed},
    {kExitUsage, kStringCliExitUsage},
    {kExitUpToDate, kStringCliExitUpToDate},
    {kExitNoMachine, kStringCliExitNoMachine},
    {kExitAlreadyRunning, kStringCliExitAlreadyRunning},
    {kExitNotConfirmed, kStringCliExitNotConfirmed},
    {kExitLockFile, kStringCliExitLockFile},
};

} // namespace

int ExitCodeOf(InstallOutcome outcome)
{
    switch (outcome) {
    // A check that finds an install needed has done its work, so it shares the success code with a
    // finished install.
    case InstallOutcome::kInstalled:
    case InstallOutcome::kNeedsInstall:
        return kExitOk;
    case InstallOutcome::kUpToDate:
        return kExitUpToDate;
    case InstallOutcome::kNoMachine:
        return kExitNoMachine;
    case InstallOutcome::kAccessLockFault:
        return kExitLockFile;
    // Every outcome not named above, including one added later, counts as a failure.
    default:
        return kExitFailed;
    }
}

std::wstring ExitCodeLines()
{
    std::wstring lines;
    for (const SExitCodeText& entry : kExitCodeTexts) {
        lines += FormatText(L"  %d  %s\n", static_cast<int>(entry.code), LoadString(entry.text).c_str());
    }
    return lines;
}
