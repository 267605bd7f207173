/*
 * Runs the setup command: finds the machines on USB, plans their queues, creates the missing ones
 * unless it is a dry run, and reports each machine as it is handled. A missing machine, a failed
 * listing of queues or an unreadable PPD that a new queue needs ends the command before any queue
 * is created. From then on a problem with one machine does not stop the others; SSetupProblems
 * gathers it, and ResultOf makes one outcome and exit code of them all.
 */
#include "cli/setup_command.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/exit_code.h"
#include "cli/machine_setup.h"
#include "platform/file.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "transport/print_queue.h"
#include "transport/linux/usb_printer_device.h"
#include "updater/failure_cause_text.h"

namespace {

// What kept the setup from being ready, gathered over the machines; each text is told once.
struct SSetupProblems {
    // Separate flags, since different machines can fail in different ways in one run; ResultOf
    // ranks them.
    bool notAllowed = false;
    bool failed = false;
    bool notReady = false;
    FailureCause cause = FailureCause::kNone;
    std::vector<std::wstring> texts;

    void Add(FailureCause problemCause, const std::wstring& text)
    {
        // The first cause other than kNone stays. A problem added with kNone brings its text but
        // leaves the cause open for a later one.
        if (cause == FailureCause::kNone) {
            cause = problemCause;
        }
        // Two machines with the same problem give one paragraph; the texts keep the order in which
        // they came up.
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
            texts.push_back(text);
        }
    }
};

FailureCause AccessOf(const SUsbDevice& machine)
{
    // Without a node path there is nothing to open, so the access check is not asked.
    return machine.nodePath.empty() ? FailureCause::kNoDevice : UsbDeviceNodeAccess(machine.nodePath);
}

SetupAction CreateQueue(const SMachineQueuePlan& plan, const std::string& deviceUri, const std::string& ppdPath)
{
    switch (AddPrinterQueue({plan.queue, deviceUri, ppdPath})) {
    case QueueChange::kDone:
        return SetupAction::kCreated;
    case QueueChange::kNotAllowed:
        return SetupAction::kNotAllowed;
    case QueueChange::kFailed:
        break;
    }
    return SetupAction::kFailed;
}

SetupAction ActionFor(const SMachineQueuePlan& plan, const std::string& deviceUri, bool dryRun,
                      const std::string& ppdPath)
{
    // The order matters: what gets past this test and the next has a name and no queue yet. A dry
    // run differs only in the last step, so it tells present and impossible queues just as a real
    // run does.
    if (plan.queuePresent) {
        return SetupAction::kPresent;
    }
    if (plan.queue.empty()) {
        return SetupAction::kNoQueuePossible;
    }
    return dryRun ? SetupAction::kWouldCreate : CreateQueue(plan, deviceUri, ppdPath);
}

void NoteProblems(const SSetupReport& setup, SSetupProblems& problems)
{
    // Independent of the action below: a machine can have its queue and still be closed to this
    // user, and then both count.
    if (setup.access != FailureCause::kNone) {
        problems.notReady = true;
        problems.Add(setup.access, FailureCauseText(setup.access));
    }
    switch (setup.action) {
    case SetupAction::kNotAllowed:
        problems.notAllowed = true;
        // No cause: "refused" names a queue that takes no jobs.
        problems.Add(FailureCause::kNone, LoadString(kStringSetupNotAllowed));
        break;
    case SetupAction::kFailed: {
        problems.failed = true;
        // Read right after this machine's failed AddPrinterQueue; the next machine's call could
        // replace the cause.
        const FailureCause cause = LastQueueCause();
        // Only a stopped scheduler gets its own text; any other cause is passed on in the result
        // beside the general message.
        problems.Add(cause, cause == FailureCause::kSchedulerStopped ? FailureCauseText(cause)
                                                                     : LoadString(kStringSetupQueueError));
        break;
    }
    case SetupAction::kNoQueuePossible:
        problems.notReady = true;
        problems.Add(FailureCause::kNone, LoadString(kStringSetupNoQueuePossible));
        break;
    // A queue that is present, created or would be created is no problem.
    default:
        break;
    }
}

std::wstring JoinedParagraphs(const std::vector<std::wstring>& paragraphs)
{
    std::wstring text;
    for (const std::wstring& paragraph : paragraphs) {
        text += (text.empty() ? L"" : L"\n\n") + paragraph;
    }
    return text;
}

SSetupResult ResultOf(SSetupProblems problems, bool dryRun)
{
    // Comes last among the paragraphs and sets no flag, so a dry run that met problems still
    // fails.
    if (dryRun) {
        problems.texts.push_back(LoadString(kStringSetupDryRun));
    }
    const std::wstring message = JoinedParagraphs(problems.texts);
    // When several flags are set the first test wins: a refusal before a failure, a failure before
    // a machine that is not ready. The message still holds all the texts.
    if (problems.notAllowed) {
        return {"not-allowed", kExitFailed, message, problems.cause};
    }
    if (problems.failed) {
        return {"queue-failed", kExitFailed, message, problems.cause};
    }
    if (problems.notReady) {
        return {"not-ready", kExitFailed, message, problems.cause};
    }
    if (dryRun) {
        return {"dry-run", kExitOk, message, FailureCause::kNone};
    }
    // No texts can be lost here, because each problem noted also sets a flag.
    return {"ready", kExitOk, LoadString(kStringSetupReady), FailureCause::kNone};
}

// Must agree with ActionFor: true when at least one plan would get as far as CreateQueue in a real
// run.
bool NeedsNewQueue(const std::vector<SMachineQueuePlan>& plans)
{
    return std::any_of(plans.begin(), plans.end(),
                       [](const SMachineQueuePlan& plan) { return !plan.queuePresent && !plan.queue.empty(); });
}

bool CanReadFile(const std::string& path)
{
    CDiskFile file;
    // Opening is the whole test; the content is not looked at.
    return file.Open(Utf8ToWide(path));
}

} // namespace

SSetupResult RunSetup(IReport& report, bool dryRun, const std::string& ppdPath)
{
    const std::vector<SUsbDevice> devices = ListUsbDevices();
    // An empty device list ends here too.
    if (std::none_of(devices.begin(), devices.end(), IsUsbMachine)) {
        return {"no-machine", kExitNoMachine, FailureCauseText(FailureCause::kNoDevice), FailureCause::kNoDevice};
    }
    const std::optional<std::vector<SPrinterQueue>> queues = ListPrinterQueues();
    // No value means the listing failed; an empty list is a valid answer and setup goes on with
    // it.
    if (!queues) {
        const FailureCause cause = LastQueueCause();
        return {"no-scheduler", kExitFailed, FailureCauseText(cause), cause};
    }
    const std::vector<SMachineQueuePlan> plans = PlanMachineQueues(devices, *queues);
    // Tested before the loop, so that an unreadable PPD does not leave some machines with queues
    // and others without. It holds for a dry run as well, but not when no new queue is needed.
    if (NeedsNewQueue(plans) && !CanReadFile(ppdPath)) {
        return {"no-ppd", kExitFailed, FormatText(LoadString(kStringSetupPpdMissing).c_str(), Utf8ToWide(ppdPath).c_str()),
                FailureCause::kNone};
    }
    SSetupProblems problems;
    for (const SMachineQueuePlan& plan : plans) {
        // Made from the identity even for a present queue, whose own URI may be written
        // differently.
        const std::string deviceUri = MakeUsbDeviceUri(plan.machine.identity);
        // Braces evaluate in order, so access is checked before the queue is created.
        SSetupReport setup{plan.machine, AccessOf(plan.machine), plan.queue, deviceUri,
                           ActionFor(plan, deviceUri, dryRun, ppdPath)};
        NoteProblems(setup, problems);
        report.SetupMachine(setup);
    }
    return ResultOf(std::move(problems), dryRun);
}
