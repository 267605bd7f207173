#pragma once
// What install --all tells while its machines are installed side by side: a line per machine as it
// goes, each machine's result, and one summary at the end; for people (CMachinesTextReport) or as
// JSON lines for scripts (CMachinesJsonReport).

#include <string>
#include <vector>

#include "cli/machine_run.h"

class IMachinesReport {
public:
    virtual ~IMachinesReport() = default;
    // Something in one of the runs changed.
    virtual void Changed(const std::vector<SMachineRun>& runs) = 0;
    // A run has ended, or was never started.
    virtual void Ended(const SMachineRun& run) = 0;
    // The runs of a phase (the checks, the installs) have ended; lines that follow begin anew.
    virtual void EndPhase() = 0;
    virtual void Notice(const char* key, const std::wstring& message) = 0;
    virtual void Summary(const std::vector<SMachineRun>& runs, int exitCode) = 0;
};
