// Whole installs of all four images into the simulated machine, through the updater and the
// controller service as the front ends run them.
//
// The installer's share of an install, two ways. How long after the machine reaches a phase the
// installer reacts, over many transitions: phase 1 (waiting for an image) is answered by the image,
// phase 6 (image written) by the continue or finish request; both times come from the machine's own
// event log, so they include the monitor's status read and the updater's poll, and two 300 ms cycles
// bound the reaction at 600 ms. And the install's whole time beside the machine's own time, which is
// what the machine spends restarting (from its restart until it waits for an image again, or, into
// normal mode, until it is back) and writing images (from an image to its written event).

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "tests/support/machine_process.h"
#include "tests/support/simulated_install.h"
#include "updater/install_session.h"

namespace {

constexpr double kTwoPollsMilliseconds = 600.0;
constexpr int kFinishRequest = 639;
constexpr int kMaxPolls = 400;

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

// Milliseconds from each phase the machine reached to the installer's answer, read from the log.
std::vector<double> ReactionTimes(const CMachineProcess& machine)
{
    std::vector<double> reactions;
    const auto addReactions = [&](const std::string& reachedKind, const std::string& answerKind, long long code) {
        const std::vector<std::string> answers = machine.Events(answerKind);
        for (const std::string& line : machine.Events(reachedKind)) {
            const long long reached = JsonNumber(line, "time");
            if (const auto answered = FirstAt(answers, reached, code)) {
                reactions.push_back(static_cast<double>(*answered - reached));
            }
        }
    };
    addReactions("waiting", "image", -1);
    addReactions("written", "request", kFinishRequest);
    return reactions;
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
    int handBacks;                 // times the machine handed the turn back: waiting, written, back in normal mode
    std::vector<double> reactions;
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
    const auto handBacks = machine.Events("waiting").size() + machine.Events("written").size() + 1;
    return SInstallRun{std::chrono::duration<double, std::milli>(installTime).count(), MachineOwnMilliseconds(machine),
                       static_cast<int>(handBacks), ReactionTimes(machine)};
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

void BM_ReactionToMachinePhases(benchmark::State& state)
{
    std::vector<double> reactions;
    for (const SInstallRun& run : InstallEachIteration(state, kQuickMachine)) {
        reactions.insert(reactions.end(), run.reactions.begin(), run.reactions.end());
    }
    if (reactions.empty()) {
        return;
    }
    state.counters["transitions"] = static_cast<double>(reactions.size());
    state.counters["reaction_median_ms"] = Percentile(reactions, 0.5);
    state.counters["reaction_p90_ms"] = Percentile(reactions, 0.9);
    state.counters["reaction_max_ms"] = Percentile(reactions, 1.0);
    state.counters["two_polls_ms"] = kTwoPollsMilliseconds;
}

// The machine at its own default times (restart 3000 ms, write 5000 ms).
void BM_InstallOverMachineTime(benchmark::State& state)
{
    // The machine's own times, as a real machine takes them.
    const std::vector<SInstallRun> runs = InstallEachIteration(state, {"--restart-ms", "3000", "--write-ms", "5000"});
    if (runs.empty()) {
        return;
    }
    double install = 0;
    double own = 0;
    double handBacks = 0;
    for (const SInstallRun& run : runs) {
        install += run.installMilliseconds;
        own += run.machineOwnMilliseconds;
        handBacks += run.handBacks;
    }
    const double count = static_cast<double>(runs.size());
    state.counters["install_s"] = install / count / 1000;
    state.counters["machine_own_s"] = own / count / 1000;
    state.counters["overhead_percent"] = 100 * (install - own) / own;
    // What answering every hand-back two polls late would add: the overhead the polling allows.
    state.counters["two_polls_each_percent"] = 100 * handBacks * kTwoPollsMilliseconds / own;
}

BENCHMARK(BM_ReactionToMachinePhases)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_InstallOverMachineTime)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
