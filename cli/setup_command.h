#pragma once
// The setup command: finds the TRV-61KZ machines on USB, tells for each whether this user may open
// it, and creates the printer queue of every one that has none (with --dry-run, tells what it would
// create and changes nothing).
//
// The result is "ready" or "dry-run" (exit code 0) when every machine has or would get its queue
// and this user may open it; "not-allowed" when the scheduler refused to create a queue,
// "queue-failed" when it failed otherwise, "not-ready" when a machine cannot be opened or no queue can lead
// to it (1); "no-machine" (4) when there is no TRV-61KZ on USB; "no-ppd" (1) when the
// machine's PPD cannot be read, and "no-scheduler" (1) when CUPS cannot be asked, before anything
// is changed.

#include <string>

#include "cli/report.h"

struct SSetupResult {
    const char* outcome;
    int exitCode;
    std::wstring message;
    FailureCause cause;  // the first machine's or queue's cause that kept the setup from being ready
};

// Each machine goes to report.SetupMachine.
SSetupResult RunSetup(IReport& report, bool dryRun, const std::string& ppdPath);
