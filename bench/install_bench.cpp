// The installer's own share of an install: how long after the machine reaches a phase the installer
// reacts, over many transitions. Phase 1 (waiting for an image) is answered by the image, phase 6
// (image written) by the continue or finish request. Both times come from the simulated machine's
// own event log, so they include the monitor's status read and the updater's poll: two 300 ms
// cycles bound the reaction at 600 ms.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/percentile.h"
#include "platform/device_notice.h"
#include "protocol/controller_service.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "updater/install_session.h"
#include "updater/vesk_updater.h"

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

// One install of all four images into a fresh simulated machine; the reaction times, or nothing
// when the install did not complete.
std::optional<std::vector<double>> InstallOnce(const std::string& name, NoticeTarget target)
{
    CMachineProcess machine({"--name", name, "--restart-ms", "700", "--write-ms", "300"});
    if (!machine.IsReady() || !UseSimulatedMachine(target)) {
        return std::nullopt;
    }
    const std::wstring deviceName(name.begin(), name.end());
    InstallOutcome outcome = InstallOutcome::kGaveUp;
    {
        CVeskUpdater updater(deviceName, kConnectionTypeUSB);
        updater.LoadImages();
        updater.SetCurrentImage(-1);
        CInstallSession session(updater, {kMachineAnswerTimeout, kMaxPolls});
        if (session.Check().outcome == InstallOutcome::kNeedsInstall) {
            outcome = session.Install().outcome;
        }
    }
    DisconnectMachine();
    RemoveAccessLockFile(deviceName);
    if (outcome != InstallOutcome::kInstalled) {
        return std::nullopt;
    }
    return ReactionTimes(machine);
}

void BM_ReactionToMachinePhases(benchmark::State& state)
{
    const NoticeTarget target = RegisterNoticeTarget([](std::uint32_t, std::uintptr_t) {});
    std::vector<double> reactions;
    int install = 0;
    for (auto _ : state) {
        const std::string name = "install bench " + std::to_string(getpid()) + " " + std::to_string(++install);
        const auto times = InstallOnce(name, target);
        if (!times) {
            state.SkipWithError("an install did not complete");
            break;
        }
        reactions.insert(reactions.end(), times->begin(), times->end());
    }
    UnregisterNoticeTarget(target);
    if (reactions.empty()) {
        return;
    }
    state.counters["transitions"] = static_cast<double>(reactions.size());
    state.counters["reaction_median_ms"] = Percentile(reactions, 0.5);
    state.counters["reaction_p90_ms"] = Percentile(reactions, 0.9);
    state.counters["reaction_max_ms"] = Percentile(reactions, 1.0);
    state.counters["two_polls_ms"] = kTwoPollsMilliseconds;
}

BENCHMARK(BM_ReactionToMachinePhases)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
