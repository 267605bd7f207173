/*
 * Builds up the state of one machine's run from what its installer process prints. CMachineJobs
 * hands over the raw output, which is cut into lines whose events fill the run, and settles the
 * run once the process has ended or when it is not to be started. The remaining functions just
 * read the run, for its texts, its success and the exit code of all runs together. The output has
 * to be taken in full before EndRun, which judges by whether a result line came.
 */
#include "cli/machine_run.h"

#include <algorithm>
#include <optional>

#include "cli/exit_code.h"
#include "cli/progress_line.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "trace/json_line.h"
#include "updater/machine_words.h"

namespace {

struct SOutcomeWords {
    const char* key;
    StringId text;
};

// The installers' own outcome keys beside those of install --all.
const SOutcomeWords kOutcomeWords[] = {
    {OutcomeKey(InstallOutcome::kInstalled), kStringCliAllInstalled},
    {OutcomeKey(InstallOutcome::kUpToDate), kStringCliAllUpToDate},
    {OutcomeKey(InstallOutcome::kNeedsInstall), kStringCliAllInstallNeeded},
    {OutcomeKey(InstallOutcome::kStopped), kStringCliAllStopped},
    {OutcomeKey(InstallOutcome::kDisconnected), kStringCliAllDisconnected},
    {OutcomeKey(InstallOutcome::kNoMachine), kStringCliAllNoAnswer},
    {"no-such-queue", kStringCliAllNoAnswer},
    {OutcomeKey(InstallOutcome::kVersionUnreadable), kStringCliAllVersionUnreadable},
    {OutcomeKey(InstallOutcome::kAccessLockFault), kStringCliAllLockFile},
    {"lock-file", kStringCliAllLockFile},
    {"terminated", kStringCliAllTerminated},
    {"not-started", kStringCliAllNotStarted},
    {"no-result", kStringCliAllNoResult},
};

// Set here and not by an installer. The spelling must match the entries in the table above, or
// OutcomeWords falls back to the general failure text.
const char* const kNotStarted = "not-started";
const char* const kNoResult = "no-result";

void TakeMachine(SMachineRun& run, const CJsonLine& line)
{
    run.versionBefore = line.Text("current_version");
}

void TakeProgress(SMachineRun& run, const CJsonLine& line)
{
    // Stays set for the rest of the run; EndRun uses it to tell an install that was cut short from
    // one that had not begun.
    run.installing = true;
    SInstallProgress& progress = run.progress;
    progress.stage = line.Text("stage") == L"finishing" ? InstallStage::kFinishing : InstallStage::kInstalling;
    progress.step = static_cast<int>(line.Number("step", 0));
    progress.count = static_cast<int>(line.Number("count", 0));
    progress.phaseNumber = static_cast<int>(line.Number("phase"));
    // Keeps the percentage in range whatever the line holds: 130 becomes 100 and -5 becomes 0.
    progress.percent = std::clamp(static_cast<int>(line.Number("progress", 0)), 0, 100);
    progress.machinePhase = PhaseOfKey(WideToUtf8(line.Text("phase_name")));
    progress.stopRequested = line.Text("stop_requested") == L"true";
    // An empty version marks that no image is in work, and RunStateText then passes none on.
    // Without the clearing, the previous image would go on being shown.
    if (!ImageOfKey(WideToUtf8(line.Text("image")), run.image.unitId, run.image.isMain)) {
        run.image.version.clear();
        return;
    }
    run.image.version = line.Text("version");
}

void TakeResult(SMachineRun& run, const CJsonLine& line, const std::string& text)
{
    // Also serves as the sign that a result came, which EndRun tests.
    run.resultLine = text;
    run.outcome = WideToUtf8(line.Text("outcome"));
    // A result without an exit code counts as failed.
    run.exitCode = static_cast<int>(line.Number("exit_code", kExitFailed));
    run.message = line.Text("message");
    run.versionAfter = line.Text("current_version");  // only an install's result has it
}

// True when the line changed the run.
bool TakeLine(SMachineRun& run, const std::string& text)
{
    const std::optional<CJsonLine> line = CJsonLine::Parse(text);
    if (!line) {
        return false;
    }
    const std::wstring event = line->Text("event");
    if (event == L"machine") {
        TakeMachine(run, *line);
    } else if (event == L"progress") {
        TakeProgress(run, *line);
    } else if (event == L"result") {
        TakeResult(run, *line, text);
    } else {
        return false;
    }
    return true;
}

} // namespace

// Output arrives in pieces that may end inside a line, so the tail waits in pendingOutput: "A\nB"
// takes A and keeps B, and a following "C\n" completes the line BC. A last line without its
// newline is not taken.
bool TakeOutput(SMachineRun& run, const std::string& text)
{
    run.pendingOutput += text;
    bool changed = false;
    for (std::size_t end = run.pendingOutput.find('\n'); end != std::string::npos;
         end = run.pendingOutput.find('\n')) {
        // TakeLine has to stand first: after "changed ||" it would be skipped once a line had
        // changed the run, and the lines after that would be erased unread.
        changed = TakeLine(run, run.pendingOutput.substr(0, end)) || changed;
        run.pendingOutput.erase(0, end + 1);
    }
    return changed;
}

// A result line, once received, stands whatever the exit status. Without one, a run that was asked
// to stop before its first progress line counts as not started; with progress seen, or with no
// stop asked, it ends as "no-result" with the exit status in its message.
void EndRun(SMachineRun& run, int exitStatus, bool stopAsked)
{
    run.state = MachineRunState::kEnded;
    if (run.resultLine.empty() && stopAsked && !run.installing) {
        SkipRun(run);
    } else if (run.resultLine.empty()) {
        run.outcome = kNoResult;
        run.exitCode = kExitFailed;
        run.message = FormatText(LoadString(kStringCliAllNoResultMessage).c_str(), exitStatus);
    }
}

// Used both for machines whose installer was never launched and for those stopped before
// installing. The failed exit code makes the whole command fail even if the other machines
// succeeded.
void SkipRun(SMachineRun& run)
{
    run.state = MachineRunState::kEnded;
    run.outcome = kNotStarted;
    run.exitCode = kExitFailed;
}

// The exit code decides, not the outcome key; a machine that was already up to date is a success.
bool IsSuccessful(const SMachineRun& run)
{
    return run.exitCode == kExitOk || run.exitCode == kExitUpToDate;
}

bool HasOutcome(const SMachineRun& run, InstallOutcome outcome)
{
    return run.outcome == OutcomeKey(outcome);
}

bool NeedsInstall(const SMachineRun& run)
{
    return HasOutcome(run, InstallOutcome::kNeedsInstall);
}

std::wstring VersionNow(const SMachineRun& run)
{
    return run.versionAfter.empty() ? run.versionBefore : run.versionAfter;
}

std::wstring OutcomeWords(const SMachineRun& run)
{
    const auto words = std::find_if(std::begin(kOutcomeWords), std::end(kOutcomeWords),
                                    [&run](const SOutcomeWords& entry) { return run.outcome == entry.key; });
    // An outcome that is not in the table, such as a key added to the installer alone, is told as
    // a plain failure.
    return LoadString(words != std::end(kOutcomeWords) ? words->text : kStringCliAllFailed);
}

std::wstring RunStateText(const SMachineRun& run)
{
    switch (run.state) {
    case MachineRunState::kWaiting:
        return LoadString(kStringCliAllWaiting);
    case MachineRunState::kEnded:
        return OutcomeWords(run);
    case MachineRunState::kRunning:
        break;
    }
    // Until the first progress line the process is running but has no step or percentage worth
    // showing.
    if (!run.installing) {
        return LoadString(kStringCliAllConnecting);
    }
    if (run.progress.stage == InstallStage::kFinishing) {
        return LoadString(kStringCheckingVersion);
    }
    return FormatProgressLine(run.progress, run.image.version.empty() ? nullptr : &run.image);
}

// One failed run fails the command. If all were up to date the result is kExitUpToDate; one
// installed machine among them makes it kExitOk. An empty list would give kExitUpToDate, but
// InstallAll returns before that when there are no queues.
int ExitCodeOfRuns(const std::vector<SMachineRun>& runs)
{
    if (!std::all_of(runs.begin(), runs.end(), IsSuccessful)) {
        return kExitFailed;
    }
    const bool allUpToDate = std::all_of(runs.begin(), runs.end(),
                                         [](const SMachineRun& run) { return run.exitCode == kExitUpToDate; });
    return allUpToDate ? kExitUpToDate : kExitOk;
}
