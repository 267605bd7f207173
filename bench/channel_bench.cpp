// One status read over the simulated USB port, round trip to the simulated machine running as its
// own process: setup, data and status stages through the shared block, each paced by a pair of
// events. A real full-speed USB control transfer takes at least one 1 ms frame, so the channel
// is fast enough when its round trip is a small fraction of that.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/percentile.h"
#include "simulation/usb_remote_port_simulator.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/test_controller.h"

namespace {

constexpr double kFullSpeedFrameMicroseconds = 1000.0;

// The round trip of every status read, in microseconds; empty after an error.
std::vector<double> MeasureStatusReads(benchmark::State& state, CTestController& controller)
{
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const RemoteStatus status = controller.ReadStatus();
        const auto end = std::chrono::steady_clock::now();
        if (status.state == kNoStatus) {
            state.SkipWithError("a status read failed");
            return {};
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return microseconds;
}

void BM_StatusReadRoundTrip(benchmark::State& state)
{
    const std::string name = "channel bench " + std::to_string(getpid());
    CMachineProcess machine({"--name", name});
    CUSBRemotePortSimulator port;
    CTestController controller(&port);
    port.SetDeviceName(std::wstring(name.begin(), name.end()));
    if (!machine.IsReady() || !controller.OpenPort()) {
        state.SkipWithError("the simulated machine did not start or answer");
    }
    const std::vector<double> microseconds = state.error_occurred() ? std::vector<double>{}
                                                                    : MeasureStatusReads(state, controller);
    RemoveAccessLockFile(port.GetName());
    if (microseconds.empty()) {
        return;
    }
    const double median = Percentile(microseconds, 0.5);
    const double p99 = Percentile(microseconds, 0.99);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["median_per_usb_frame"] = median / kFullSpeedFrameMicroseconds;
    state.counters["p99_per_usb_frame"] = p99 / kFullSpeedFrameMicroseconds;
}

BENCHMARK(BM_StatusReadRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace
