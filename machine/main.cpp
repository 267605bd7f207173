// trv61kz-machine-sim: a simulated TRV-61KZ that the installer can update, for tests and
// demonstrations, or the replay of a machine's side of a recorded installer trace. It runs until
// Ctrl+C or SIGTERM, then removes what it created; a replay that diverged runs on too, its machine
// gone.

#include <algorithm>
#include <clocale>
#include <fstream>
#include <memory>
#include <optional>

#include "machine/machine_log.h"
#include "machine/machine_model.h"
#include "machine/machine_options.h"
#include "machine/machine_runner.h"
#include "machine/replay_machine.h"
#include "machine/replay_trace.h"
#include "machine/shared_memory_link.h"
#include "machine/tcp_link.h"
#include "platform/console_output.h"
#include "platform/environment.h"
#include "platform/program_arguments.h"
#include "platform/stop_request.h"
#include "platform/text.h"

namespace {

constexpr int kExitBadOptions = 2;
constexpr int kExitCannotStart = 1;

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    const std::vector<std::wstring> wide = ReadProgramArguments(argc, argv);
    std::vector<std::string> arguments(wide.size());
    std::transform(wide.begin(), wide.end(), arguments.begin(), WideToUtf8);
    return arguments;
}

// The machine to serve: the replay of the trace, or the simulated machine of the scenario.
std::unique_ptr<IMachine> MakeMachine(const MachineOptions& options, std::optional<CReplayTrace>& trace,
                                      IClock& clock, CMachineLog& log)
{
    if (trace) {
        return std::make_unique<CReplayMachine>(std::move(*trace), options.replayPath, clock, log);
    }
    return std::make_unique<CMachineModel>(options.scenario, clock, log);
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments are UTF-8, whatever the environment says.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    CStandardStream out(StandardStream::kOutput);
    CStandardStream err(StandardStream::kError);
    MachineOptions options;
    options.nameSpace = Utf8ToWide(ReadEnvironmentVariable(kSimulatorNamespaceVariable));
    std::string error;
    if (!ParseMachineOptions(Utf8Arguments(argc, argv), options, error)) {
        err << "trv61kz-machine-sim: " << error << "\nTry trv61kz-machine-sim --help.\n";
        return kExitBadOptions;
    }
    if (options.help) {
        out << MachineUsage();
        return 0;
    }
    std::optional<CReplayTrace> trace;
    if (!options.replayPath.empty()) {
        trace = CReplayTrace::Read(Utf8ToWide(options.replayPath), error);
        if (!trace) {
            err << "trv61kz-machine-sim: " << error << "\n";
            return kExitBadOptions;
        }
    }
    std::ofstream logFile;
    const bool jsonOnStandardOutput = options.logPath == "-";
    if (!options.logPath.empty() && !jsonOnStandardOutput) {
        logFile.open(options.logPath, std::ios::out | std::ios::trunc);
        if (!logFile) {
            err << "trv61kz-machine-sim: cannot write the log file " << options.logPath << "\n";
            return kExitBadOptions;
        }
    }

    CStopRequest stopRequest;
    CSystemClock clock;
    CMachineLog log(clock);
    log.SetListener([&](const MachineEvent& event) {
        out << (jsonOnStandardOutput ? FormatEventJson(event) : FormatEventLine(event)) << std::endl;
        if (logFile.is_open()) {
            logFile << FormatEventJson(event) << std::endl;
        }
    });
    const std::unique_ptr<IMachine> machine = MakeMachine(options, trace, clock, log);
    CMachineRunner runner(*machine);
    // Whatever has started is stopped (and what it created removed) when these go.
    std::optional<CSharedMemoryLink> sharedMemoryLink;
    std::optional<CTcpLink> tcpLink;
    if (!options.name.empty()) {
        sharedMemoryLink.emplace(runner, options.scenario, log, options.name, options.nameSpace);
        if (!sharedMemoryLink->Start()) {
            err << "trv61kz-machine-sim: cannot create the shared block and events of the machine\n";
            return kExitCannotStart;
        }
    }
    if (!options.lanAddress.empty()) {
        tcpLink.emplace(runner, options.scenario, log, options.lanAddress, options.controlPort, options.dataPort);
        if (!tcpLink->Start(error)) {
            err << "trv61kz-machine-sim: " << error << "\n";
            return kExitCannotStart;
        }
    }
    stopRequest.Wait();
    return 0;
}
