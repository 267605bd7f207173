// Whole installs of all four images into the simulated machine, through the updater and the
// controller service as the front ends run them.
//
// The installer's share of an install, two ways. How long after the machine reaches a phase the
// installer reacts, over many transitions: phase 1 (waiting for an image) is answered by the image,
// phase 6 (image written) by the continue or finish request; both times come from the machine's own
// event log, so they include the monitor's status read and the session's poll, which the monitor's
// notice of the changed state starts at once: one 300 ms cycle bounds the reaction. And the
// install's whole time beside the machine's own time, which is what the machine spends restarting
// (from its restart until it waits for an image again, or, into normal mode, until it is back) and
// writing images (from an image to its written event).
//
// The machine's restarts and writes last a random extra of up to one cycle, so its phases fall
// anywhere in the monitor's cycle instead of keeping step with it. The goals are reported beside
// the figures (goals_met: 1 when all of the benchmark's goals are met).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "protocol/controller_service.h"
#include "tests/support/machine_process.h"
#include "tests/support/simulated_install.h"
#include "updater/install_session.h"

namespace {

constexpr int kFinishRequest = 639;
constexpr int kMaxPolls = 400;
constexpr std::uint32_t kJitterMilliseconds = kMonitorInterval;
constexpr double kMedianReactionGoal = 200.0;  // milliseconds, each kind of transition
constexpr double kMaxReactionGoal = 330.0;     // one cycle and the exchange itself
constexpr double kOverheadGoalPercent = 7.0;   // the median install beyond the machine's own time

std::vector<std::string> Jittered(std::vector<std::string> machineOptions)
{
    machineOptions.insert(machineOptions.end(), {"--jitter-ms", std::to_string(kJitterMilliseconds)});
    return machineOptions;
}

// The time of the first event at or after the time (of the request code, when one is given).
std::optional<long long> FirstAt(const std::vector<std::string>& events, long long time, long long code = -1)
{
    for (const std::string& line : events) {
        if (JsonNumber(line, "time") >= time && (code < 0 || JsonNumber(line, "code") == code)) {
            return JsonNumber(line, "time");
        }
    }
    return std::nullopt;
}

struct SReactions {
    std::vector<double> toImage;    // waiting for an image → the image arrives
    std::vector<double> toRequest;  // image written → the continue or finish request
};

// Milliseconds from each phase the machine reached to the installer's answer, read from the log.
SReactions ReactionTimes(const CMachineProcess& machine)
{
    const auto reactions = [&](const std::string& reachedKind, const std::string& answerKind, long long code) {
        std::vector<double> times;
        const std::vector<std::string> answers = machine.Events(answerKind);
        for (const std::string& line : machine.Events(reachedKind)) {
            const long long reached = JsonNumber(line, "time");
            if (const auto answered = FirstAt(answers, reached, code)) {
                times.push_back(static_cast<double>(*answered - reached));
            }
        }
        return times;
    };
    return {reactions("waiting", "image", -1), reactions("written", "request", kFinishRequest)};
}

// Milliseconds the machine spent on its own: restarts and image writes, from its log.
double MachineOwnMilliseconds(const CMachineProcess& machine)
{
    const std::vector<std::string> waiting = machine.Events("waiting");
    const std::vector<std::string> attached = machine.Events("attach");
    const std::vector<std::string> written = machine.Events("written");
    long long own = 0;
    for (const std::string& restart : machine.Events("restart")) {
        const long long start = JsonNumber(restart, "time");
        const bool intoNormalMode = JsonText(restart, "into") == "normal mode";
        if (const auto back = FirstAt(intoNormalMode ? attached : waiting, start)) {
            own += *back - start;
        }
    }
    for (const std::string& image : machine.Events("image")) {
        const long long start = JsonNumber(image, "time");
        if (const auto end = FirstAt(written, start)) {
            own += *end - start;
        }
    }
    return static_cast<double>(own);
}

struct SInstallRun {
    double installMilliseconds;    // the session's install, from its start to its final check
    double machineOwnMilliseconds;
    SReactions reactions;
};

// One install of all four images into a fresh simulated machine run with the options; nothing
// when the install did not complete.
std::optional<SInstallRun> InstallOnce(const std::vector<std::string>& machineOptions)
{
    CSimulatedInstall install;
    if (!install.StartMachine(machineOptions)) {
        return std::nullopt;
    }
    std::chrono::steady_clock::time_point start;
    const SSessionRun run = install.Install(nullptr, [&] { start = std::chrono::steady_clock::now(); }, kMaxPolls);
    const auto installTime = std::chrono::steady_clock::now() - start;
    if (run.outcome != InstallOutcome::kInstalled) {
        return std::nullopt;
    }
    const CMachineProcess& machine = install.Machine();
    return SInstallRun{std::chrono::duration<double, std::milli>(installTime).count(), MachineOwnMilliseconds(machine),
                       ReactionTimes(machine)};
}

// Runs one install per iteration; every completed run, or nothing after a failed one.
std::vector<SInstallRun> InstallEachIteration(benchmark::State& state, const std::vector<std::string>& machineOptions)
{
    std::vector<SInstallRun> runs;
    for (auto _ : state) {
        auto run = InstallOnce(machineOptions);
        if (!run) {
            state.SkipWithError("an install did not complete");
            runs.clear();
            break;
        }
        runs.push_back(std::move(*run));
    }
    return runs;
}

// Argument 0: the machine settles in phase 0 after each restart into update mode, so the monitor
// has opened it again before it waits for an image; 1: it comes back waiting, as some machines do,
// so the open and the first status read fall between its return and the image.
void BM_ReactionToMachinePhases(benchmark::State& state)
{
    std::vector<std::string> machineOptions = Jittered(kQuickMachine);
    if (state.range(0) == 1) {
        machineOptions.push_back("--return-in-phase1");
    }
    SReactions reactions;
    for (const SInstallRun& run : InstallEachIteration(state, machineOptions)) {
        reactions.toImage.insert(reactions.toImage.end(), run.reactions.toImage.begin(), run.reactions.toImage.end());
        reactions.toRequest.insert(reactions.toRequest.end(), run.reactions.toRequest.begin(),
                                   run.reactions.toRequest.end());
    }
    if (reactions.toImage.empty() || reactions.toRequest.empty()) {
        return;
    }
    std::vector<double> all = reactions.toImage;
    all.insert(all.end(), reactions.toRequest.begin(), reactions.toRequest.end());
    const double imageMedian = Percentile(reactions.toImage, 0.5);
    const double requestMedian = Percentile(reactions.toRequest, 0.5);
    const double maximum = Percentile(all, 1.0);
    state.counters["transitions"] = static_cast<double>(all.size());
    state.counters["image_median_ms"] = imageMedian;
    state.counters["request_median_ms"] = requestMedian;
    state.counters["reaction_p90_ms"] = Percentile(all, 0.9);
    state.counters["reaction_max_ms"] = maximum;
    state.counters["goal_median_ms"] = kMedianReactionGoal;
    state.counters["goal_max_ms"] = kMaxReactionGoal;
    state.counters["goals_met"] =
        imageMedian <= kMedianReactionGoal && requestMedian <= kMedianReactionGoal && maximum <= kMaxReactionGoal;
}

// The machine at its own default times (restart 3000 ms, write 5000 ms), jittered.
void BM_InstallOverMachineTime(benchmark::State& state)
{
    // The machine's own times, as a real machine takes them.
    const std::vector<SInstallRun> runs =
        InstallEachIteration(state, Jittered({"--restart-ms", "3000", "--write-ms", "5000"}));
    if (runs.empty()) {
        return;
    }
    std::vector<double> overheads;
    for (const SInstallRun& run : runs) {
        overheads.push_back(100 * (run.installMilliseconds - run.machineOwnMilliseconds) / run.machineOwnMilliseconds);
    }
    const double median = Percentile(overheads, 0.5);
    const SInstallRun& medianRun = runs[static_cast<std::size_t>(
        std::find(overheads.begin(), overheads.end(), median) - overheads.begin())];
    state.counters["overhead_percent"] = median;
    state.counters["install_s"] = medianRun.installMilliseconds / 1000;
    state.counters["machine_own_s"] = medianRun.machineOwnMilliseconds / 1000;
    state.counters["overhead_max_percent"] = Percentile(overheads, 1.0);
    state.counters["goal_percent"] = kOverheadGoalPercent;
    state.counters["goals_met"] = median <= kOverheadGoalPercent;
}

BENCHMARK(BM_ReactionToMachinePhases)->ArgName("back_waiting")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_InstallOverMachineTime)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
