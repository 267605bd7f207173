/*
 * Runs the updates of the firmware table's images through one LAN controller and brackets them
 * with the trace file, which is started before the controller exists and stopped after the outcome
 * is written.
 */
#include "tests/replay/lan_install.h"

#include <string>

#include "platform/file.h"
#include "protocol/vesk_lan_one_shot_remote_controller.h"
#include "tests/support/machine_status.h"
#include "tests/support/shipped_image.h"
#include "trace/trace_log.h"
#include "updater/firmware_image.h"
#include "updater/machine_words.h"

namespace {

constexpr std::uint32_t kPortTimeoutMilliseconds = 5000;

bool UpdateEveryImage(CVeskLANOneShotRemoteController& controller)
{
    // The first image that is missing, cannot be loaded or fails to update ends the run, so later
    // units are left alone.
    for (const FirmwareImageRow& row : kFirmwareImageTable) {
        CMemFile file;
        const Bytes image = ShippedImage(row.resourceId);
        if (image.empty() || !FillMemoryFile(file, image) ||
            !UpdateOneImage(controller, row.unitId, [&] { return controller.SendFile(file, nullptr); })) {
            return false;
        }
    }
    return true;
}

} // namespace

bool RunLanInstall(const std::wstring& queueName, const SLanPorts& ports, const std::filesystem::path& traceFile)
{
    std::string error;
    if (!StartTraceFile(traceFile.wstring(), error)) {
        return false;
    }
    bool installed = false;
    {
        // The inner scope destroys the controller before the "ended" step is written, so that step
        // follows whatever its closing traces. Disconnect runs after a failed open too.
        CVeskLANOneShotRemoteController controller(kPortTimeoutMilliseconds, ports.control, ports.data);
        installed = controller.Open(queueName) && UpdateEveryImage(controller);
        controller.Disconnect();
    }
    CTraceEvent(TraceDomain::kFlow, "flow")
        .Text("step", std::string(StepKey(InstallStep::kEnded)))
        .Text("outcome", std::string(OutcomeKey(installed ? InstallOutcome::kInstalled : InstallOutcome::kFailed)));
    StopTraceFile();
    return installed;
}
