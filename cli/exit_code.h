#pragma once
// The terminal front end's exit codes, and the lines of its help that explain them.

#include <string>

#include "updater/install_session.h"

enum ExitCode : int {
    kExitOk = 0,              // installed; the check found an install needed; machines listed
    kExitFailed = 1,          // the install failed or was stopped, the machine was lost, or its version unreadable
    kExitUsage = 2,
    kExitUpToDate = 3,
    kExitNoMachine = 4,       // no such queue, no machine queue at all, or the machine does not answer
    kExitAlreadyRunning = 5,
    kExitNotConfirmed = 6,    // the user did not confirm the install; nothing was sent
    kExitLockFile = 7,        // the installer's or the machine's lock file cannot be opened or created
};

int ExitCodeOf(InstallOutcome outcome);
// One line per exit code: the number and what it means, in the user's language.
std::wstring ExitCodeLines();
