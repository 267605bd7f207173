// One status read over the simulated USB port, round trip to the simulated machine running as its
// own process: setup, data and status stages through the shared block, each paced by a pair of
// events. A real full-speed USB control transfer takes at least one 1 ms frame, so the channel
// is fast enough when its round trip is a small fraction of that.
//
// The same read with recording off and with recording on (a trace file, the controller's port
// behind the recording port), in blocks that take turns in one run so that all meet the same load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/percentile.h"
#include "simulation/usb_remote_port_simulator.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/test_controller.h"
#include "trace/trace_log.h"

namespace {

constexpr double kFullSpeedFrameMicroseconds = 1000.0;
// Reads in a row with one kind of recording before the next takes its turn.
constexpr int kRecordingBlock = 50;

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

// The simulated machine of a benchmark, and the controller's port opened on it.
struct SBenchMachine {
    std::string name = "channel bench " + std::to_string(getpid());
    CMachineProcess machine{{"--name", name}};
    CUSBRemotePortSimulator port;
    CTestController controller{&port};

    // The port forgets the machine's name when it closes: it is named again at every open.
    bool Open()
    {
        port.SetDeviceName(std::wstring(name.begin(), name.end()));
        return machine.IsReady() && controller.OpenPort();
    }
    ~SBenchMachine() { RemoveAccessLockFile(port.GetName()); }
};

// How the controller's port is opened for a block of reads: as a program opens it without recording;
// behind the recording port with recording stopped again, so that every operation only asks
// whether it is recorded (as while the debug log shows other domains); and recording into a file.
enum class Recording { kOff, kPortRecordingOff, kOn };
constexpr Recording kRecordings[] = {Recording::kOff, Recording::kPortRecordingOff, Recording::kOn};

bool OpenFor(SBenchMachine& bench, Recording recording, const std::wstring& traceFile)
{
    bench.controller.ClosePort();
    StopTracing();
    std::string error;
    if (recording != Recording::kOff && !StartTraceFile(traceFile, error)) {
        return false;
    }
    const bool opened = bench.Open();
    if (recording == Recording::kPortRecordingOff) {
        StopTracing();
    }
    return opened;
}

// The round trips of the reads, kept by the recording they were read with, in blocks that take
// turns; false after an error.
bool MeasureRecordingBlocks(benchmark::State& state, SBenchMachine& bench, const std::wstring& traceFile,
                            std::vector<double> (&microseconds)[std::size(kRecordings)])
{
    int read = 0;
    std::size_t mode = 0;
    for (auto _ : state) {
        if (read++ % kRecordingBlock == 0) {
            state.PauseTiming();
            mode = (read / kRecordingBlock) % std::size(kRecordings);
            const bool opened = OpenFor(bench, kRecordings[mode], traceFile);
            state.ResumeTiming();
            if (!opened) {
                state.SkipWithError("the port did not open again");
                return false;
            }
        }
        const auto start = std::chrono::steady_clock::now();
        const RemoteStatus status = bench.controller.ReadStatus();
        const auto end = std::chrono::steady_clock::now();
        if (status.state == kNoStatus) {
            state.SkipWithError("a status read failed");
            return false;
        }
        microseconds[mode].push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return true;
}

void BM_StatusReadRoundTrip(benchmark::State& state)
{
    SBenchMachine bench;
    if (!bench.Open()) {
        state.SkipWithError("the simulated machine did not start or answer");
        return;
    }
    const std::vector<double> microseconds = MeasureStatusReads(state, bench.controller);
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

void BM_StatusReadRecording(benchmark::State& state)
{
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("trv-channel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::vector<double> microseconds[std::size(kRecordings)];
    bool measured = false;
    {
        SBenchMachine bench;
        if (!bench.Open()) {
            state.SkipWithError("the simulated machine did not start or answer");
        } else {
            measured = MeasureRecordingBlocks(state, bench, (directory / "trace.jsonl").wstring(), microseconds);
        }
        StopTracing();
    }
    std::filesystem::remove_all(directory);
    if (!measured) {
        return;
    }
    const char* const names[] = {"off", "port_off", "on"};
    for (std::size_t mode = 0; mode < std::size(kRecordings); ++mode) {
        state.counters[std::string(names[mode]) + "_median_us"] = Percentile(microseconds[mode], 0.5);
        state.counters[std::string(names[mode]) + "_p99_us"] = Percentile(microseconds[mode], 0.99);
    }
    const double off = Percentile(microseconds[0], 0.5);
    state.counters["port_off_over_off_percent"] = 100.0 * (Percentile(microseconds[1], 0.5) - off) / off;
    state.counters["on_over_off_percent"] = 100.0 * (Percentile(microseconds[2], 0.5) - off) / off;
}

// 120 blocks: each recording 40 times.
BENCHMARK(BM_StatusReadRecording)->Iterations(6000)->Unit(benchmark::kMicrosecond);

} // namespace
