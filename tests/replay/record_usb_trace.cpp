// Records a whole install through the real USB port: the install session, updater, controller
// service and USB port, as the front ends run them, against the simulated machine's model behind
// an emulated usbfs printer and a private scheduler's queue, which re-enumerates at every restart.
// Part of scripts/record-traces.
//
//   record_usb_trace TRACE_FILE

#include <iostream>
#include <string>

#include "machine/machine_scenario.h"
#include "platform/text.h"
#include "protocol/controller_service.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_machine.h"
#include "tests/support/simulated_install.h"
#include "trace/trace_log.h"

namespace {

// As short as the simulated channel's recordings.
constexpr std::uint32_t kRestartMilliseconds = 400;
constexpr std::uint32_t kWriteMilliseconds = 600;

MachineScenario QuickMachine()
{
    MachineScenario scenario;
    scenario.restartMilliseconds = kRestartMilliseconds;
    scenario.writeMilliseconds = kWriteMilliseconds;
    return scenario;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: record_usb_trace TRACE_FILE\n";
        return 2;
    }
    // The machine first: its scheduler before any thread, its testbed before libusb.
    CEmulatedUsbMachine machine(QuickMachine());
    if (!machine.IsReady()) {
        std::cerr << "record_usb_trace: the emulated machine did not come up\n";
        return 1;
    }
    std::string error;
    if (!StartTraceFile(Utf8ToWide(argv[1]), error)) {
        std::cerr << "record_usb_trace: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::unique_ptr<CVeskUpdater> updater = StartInstaller(machine.QueueName());
    const SSessionRun run = updater ? RunInstallSession(*updater) : SSessionRun{};
    DisconnectMachine();
    StopTraceFile();
    RemoveAccessLockFile(machine.QueueName());
    return run.outcome == InstallOutcome::kInstalled ? 0 : 1;
}
