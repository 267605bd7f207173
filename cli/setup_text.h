#pragma once
// What the setup command tells of each machine.

#include <string>

#include "cli/report.h"

// What became of the machine's queue: a line in the user's language, and a key for scripts
// ("present", "created", "would-create", "not-allowed", "failed", "no-queue-possible").
std::wstring SetupActionText(const SSetupReport& setup);
const char* SetupActionKey(SetupAction action);
// Whether this user may open the machine, in the user's language.
std::wstring SetupAccessText(FailureCause access);
