// trv61kz-machine-sim: a simulated TRV-61KZ that the installer can update, for tests and
// demonstrations. It runs until SIGINT or SIGTERM, then removes what it created.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <pthread.h>

#include "machine/machine_log.h"
#include "machine/machine_model.h"
#include "machine/machine_options.h"
#include "machine/machine_runner.h"
#include "machine/shared_memory_link.h"
#include "machine/tcp_link.h"
#include "platform/environment.h"
#include "platform/text.h"

namespace {

constexpr int kExitBadOptions = 2;
constexpr int kExitCannotStart = 1;

// The stop signals are taken by sigwait on the main thread, so they are blocked before any
// thread starts (threads inherit the mask).
sigset_t BlockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments are UTF-8, whatever the environment says.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    MachineOptions options;
    options.nameSpace = Utf8ToWide(ReadEnvironmentVariable(kSimulatorNamespaceVariable));
    std::string error;
    if (!ParseMachineOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "trv61kz-machine-sim: " << error << "\nTry trv61kz-machine-sim --help.\n";
        return kExitBadOptions;
    }
    if (options.help) {
        std::cout << MachineUsage();
        return 0;
    }
    std::ofstream logFile;
    const bool jsonOnStandardOutput = options.logPath == "-";
    if (!options.logPath.empty() && !jsonOnStandardOutput) {
        logFile.open(options.logPath, std::ios::out | std::ios::trunc);
        if (!logFile) {
            std::cerr << "trv61kz-machine-sim: cannot write the log file " << options.logPath << "\n";
            return kExitBadOptions;
        }
    }

    const sigset_t stopSignals = BlockStopSignals();
    CSystemClock clock;
    CMachineLog log(clock);
    log.SetListener([&](const MachineEvent& event) {
        std::cout << (jsonOnStandardOutput ? FormatEventJson(event) : FormatEventLine(event)) << std::endl;
        if (logFile.is_open()) {
            logFile << FormatEventJson(event) << std::endl;
        }
    });
    CMachineModel model(options.scenario, clock, log);
    CMachineRunner runner(model);
    // Whatever has started is stopped (and what it created removed) when these go.
    std::optional<CSharedMemoryLink> sharedMemoryLink;
    std::optional<CTcpLink> tcpLink;
    if (!options.name.empty()) {
        sharedMemoryLink.emplace(runner, options.scenario, log, options.name, options.nameSpace);
        if (!sharedMemoryLink->Start()) {
            std::cerr << "trv61kz-machine-sim: cannot create the shared block and events of the machine\n";
            return kExitCannotStart;
        }
    }
    if (!options.lanAddress.empty()) {
        tcpLink.emplace(runner, options.scenario, log, options.lanAddress, options.controlPort, options.dataPort);
        if (!tcpLink->Start(error)) {
            std::cerr << "trv61kz-machine-sim: " << error << "\n";
            return kExitCannotStart;
        }
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
