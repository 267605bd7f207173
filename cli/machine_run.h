#pragma once
// One machine of install --all as the front end follows it: what the installer process started for
// it has said so far in its JSON lines, and how it ended.

#include <string>
#include <vector>

#include "updater/install_session.h"

enum class MachineRunState { kWaiting, kRunning, kEnded };

struct SMachineRun {
    std::wstring queue;
    MachineRunState state = MachineRunState::kWaiting;
    std::wstring versionBefore;  // the machine's current version as its check found it
    std::wstring versionAfter;   // after an install; empty when none was made
    std::string outcome;         // the result's outcome key; "not-started", "no-result"
    int exitCode = -1;
    std::wstring message;        // the result's, in the user's language
    std::string resultLine;      // the result's line as the process wrote it
    bool installing = false;     // a progress line came
    SInstallProgress progress{};
    FirmwareImage image;         // the image in work; its version empty when not known
    std::string pendingOutput;   // a line not yet complete
};

// Takes what the process wrote since; true when the run changed.
bool TakeOutput(SMachineRun& run, const std::string& text);
// The process has ended with the exit status: without a result line, that is the run's outcome;
// but one that a stop ended before its install began sent nothing, and was not started.
void EndRun(SMachineRun& run, int exitStatus, bool stopAsked);
// Never started, because a stop was asked for first.
void SkipRun(SMachineRun& run);

// The machine is installed, up to date, or (for a check) waits for its install.
bool IsSuccessful(const SMachineRun& run);
// Whether the installer told the outcome of its check or install (OutcomeKey's key).
bool HasOutcome(const SMachineRun& run, InstallOutcome outcome);
bool NeedsInstall(const SMachineRun& run);
// The version the machine has now: after the install, else as the check found it.
std::wstring VersionNow(const SMachineRun& run);
// The outcome in a word or two, in the user's language.
std::wstring OutcomeWords(const SMachineRun& run);
// What the machine is doing, in the user's language: a progress line while it installs.
std::wstring RunStateText(const SMachineRun& run);

// The exit code of install --all: 0 when every machine is installed or up to date and one at least
// was installed, 3 when every one was up to date already, 1 otherwise.
int ExitCodeOfRuns(const std::vector<SMachineRun>& runs);
