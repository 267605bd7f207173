/*
 * Turns each report call into one JSON object, built member by member and passed to Write, which
 * puts it out as a line. Enumerated values go through key functions, so a script compares fixed
 * words. The one thing remembered between calls is the text of the last progress line. With
 * install --all these lines are read back by TakeOutput in cli/machine_run.cpp, so a member or key
 * that is used there has to change on both sides at once.
 */
#include "cli/json_report.h"

#include <vector>

#include "cli/progress_line.h"
#include "cli/setup_text.h"
#include "platform/text.h"
#include "protocol/remote_controller.h"
#include "trace/trace_log.h"
#include "updater/machine_words.h"

namespace {

CJsonObject ImageObject(const SImageCheck& image)
{
    CJsonObject object;
    object.AddText("image", ImageKey(image.unitId, image.isMain))
        .AddNumber("unit", image.unitId)
        .AddText("machine_version", image.machineVersion)
        .AddText("installer_version", image.imageVersion)
        .AddText("action", ActionKey(image.action));
    return object;
}

// Adds to the caller's object, so the install's members stand beside the outcome and not in an
// object of their own. TakeResult reads "current_version" from here as the version after the
// install.
void AddInstallResult(CJsonObject& object, const SInstallResult& install)
{
    object.AddText("failure", FailureKey(install.failure))
        .AddText("current_version", install.currentVersion)
        .AddNumber("remaining", install.remainingCount)
        .AddText("error_text", install.errorText)
        .AddNumbers("error_numbers", {install.errorNumbers[0], install.errorNumbers[1]});
}

} // namespace

CJsonReport::CJsonReport(std::ostream& out) : m_out(out)
{
}

void CJsonReport::Machine(const SMachineReport& machine)
{
    std::vector<CJsonObject> images;
    for (const SImageCheck& image : machine.check.images) {
        images.push_back(ImageObject(image));
    }
    CJsonObject object;
    object.AddText("event", "machine")
        .AddText("queue", machine.queue)
        .AddText("connection", machine.connection)
        .AddText("outcome", OutcomeKey(machine.check.outcome))
        .AddText("cause", FailureCauseKey(machine.check.cause))
        .AddText("current_version", machine.check.currentVersion)
        .AddNumber("install_count", machine.check.installCount)
        .AddObjects("images", images);
    Write(object);
}

void CJsonReport::SetupMachine(const SSetupReport& setup)
{
    Write(CJsonObject()
              .AddText("event", "setup")
              .AddText("serial", Utf8ToWide(setup.machine.identity.serial))
              .AddText("node", Utf8ToWide(setup.machine.nodePath))
              .AddText("device_uri", Utf8ToWide(setup.deviceUri))
              .AddText("access", FailureCauseKey(setup.access))
              .AddText("queue", setup.queue)
              .AddText("action", SetupActionKey(setup.action)));
}

void CJsonReport::Progress(const SInstallProgress& progress, const FirmwareImage* image)
{
    CJsonObject object;
    object.AddText("event", "progress")
        .AddText("stage", progress.stage == InstallStage::kFinishing ? "finishing" : "installing")
        .AddNumber("step", progress.step)
        .AddNumber("count", progress.count);
    // Without an image, "image" is null and "unit" and "version" are left out; TakeProgress then
    // clears the version it kept from an earlier line.
    if (image != nullptr) {
        object.AddText("image", ImageKey(image->unitId, image->isMain))
            .AddNumber("unit", image->unitId)
            .AddText("version", image->version);
    } else {
        object.AddNull("image");
    }
    // Phase 0 is a real number here; a negative one means that there is no phase and becomes null.
    if (progress.phaseNumber >= 0) {
        object.AddNumber("phase", progress.phaseNumber);
    } else {
        object.AddNull("phase");
    }
    object.AddText("phase_name", PhaseKey(progress.machinePhase))
        .AddNumber("progress", progress.percent)
        .AddBool("stop_requested", progress.stopRequested);
    // The finished text is compared, so a change in any member counts: 40 percent reported twice
    // gives one line, 41 then gives another. A notice written in between does not make the same
    // progress appear again.
    const std::string text = object.Text();
    if (text != m_strLastProgress) {
        Write(object);
        m_strLastProgress = text;
    }
}

void CJsonReport::Notice(const char* key, const std::wstring& message)
{
    TraceUserText(message);
    Write(CJsonObject().AddText("event", "notice").AddText("notice", key).AddText("message", message));
}

void CJsonReport::Result(const SCommandResult& result)
{
    CJsonObject object;
    object.AddText("event", "result");
    if (result.command != nullptr) {
        object.AddText("command", result.command);
    } else {
        object.AddNull("command");
    }
    object.AddText("outcome", result.outcome)
        .AddText("cause", FailureCauseKey(result.cause))
        .AddNumber("exit_code", result.exitCode)
        .AddText("message", result.message);
    // A command without an install result leaves these members out altogether.
    if (result.install != nullptr) {
        AddInstallResult(object, *result.install);
    }
    TraceUserText(result.message);
    Write(object);
}

void CJsonReport::Version(const SVersionReport& version)
{
    std::vector<CJsonObject> images;
    for (const FirmwareImage& image : version.images) {
        images.push_back(CJsonObject()
                             .AddText("image", ImageKey(image.unitId, image.isMain))
                             .AddNumber("unit", image.unitId)
                             .AddText("version", image.version));
    }
    Write(CJsonObject()
              .AddText("event", "version")
              .AddText("version", version.version)
              .AddText("file_version", version.fileVersion)
              .AddObjects("images", images));
}

void CJsonReport::Write(const CJsonObject& object)
{
    // The newline is what TakeOutput splits on, so an object's text must stay on one line. Without
    // the flush, lines going into a pipe could sit in the stream's buffer, and whoever follows the
    // command would see progress late and in bursts.
    m_out << object.Text() << '\n';
    m_out.flush();
}
