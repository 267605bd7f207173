// install --all as a user runs it: trv61kz-install started as its own process with --simulator,
// its machines three queues of a private CUPS scheduler, each served by a simulated machine program
// in the namespace made from its queue's name. One machine ends an image in an error phase; the
// others must be installed whole all the same. What the program said comes from its output, what
// each machine was given from the machine's own log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/exit_code.h"
#include "platform/child_process.h"
#include "platform/text.h"
#include "simulation/simulator_block.h"
#include "tests/cli/output_lines.h"
#include "tests/replay/recorded_trace.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_log.h"
#include "tests/support/machine_process.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/simulator_namespace.h"

namespace {

const std::vector<std::string> kQuickMachine = {"--restart-ms", "700", "--write-ms", "300"};
const std::vector<std::string> kUpToDate = {"--unit0", "V310 B300", "--unit1", "V300 B300"};
const std::vector<std::string> kErrorAtImage2 = {"--error-phase", "8", "--error-image", "2"};
const std::vector<std::string> kAllFour = {"0 boot program B300 writing", "0 firmware V310 writing",
                                           "1 boot program B300 writing", "1 firmware V300 writing"};
const std::vector<std::string> kAllWritten = {"0 boot program B300", "0 firmware V310", "1 boot program B300",
                                              "1 firmware V300"};
constexpr auto kInstallerTimeout = std::chrono::seconds(120);

struct SInstallerRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

class CliInstallAllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_cupsd.IsRunning());
        ASSERT_NE(m_errors, nullptr);
    }
    void TearDown() override
    {
        m_machines.clear();
        for (const std::string& queue : m_queues) {
            RemoveAccessLockFile(Utf8ToWide(queue));
        }
    }

    // A machine queue served by a simulated machine in the queue's namespace; the machines are
    // listed in the order of their names.
    void AddMachine(const std::string& letter, const std::vector<std::string>& options)
    {
        const std::string queue = "all-" + letter + "-" + std::to_string(getpid());
        ASSERT_TRUE(m_cupsd.AddQueue(queue, "usb://KOVALTA/TRV-61KZ?serial=KZ6100000" + letter));
        std::vector<std::string> arguments = {
            "--name", queue, "--namespace",
            WideToUtf8(QueueSimulatorNamespace(TestSimulatorNamespace(), Utf8ToWide(queue)))};
        arguments.insert(arguments.end(), kQuickMachine.begin(), kQuickMachine.end());
        arguments.insert(arguments.end(), options.begin(), options.end());
        m_machines[letter] = std::make_unique<CMachineProcess>(arguments);
        ASSERT_TRUE(m_machines[letter]->IsReady());
        m_queues.push_back(queue);
    }

    std::string Queue(std::size_t index) const { return m_queues[index]; }

    // Once the machine has stopped, so that its whole log is in.
    std::vector<std::string> ImagesTaken(const std::string& letter)
    {
        m_machines[letter]->Stop();
        return ImagesTakenBy(*m_machines[letter]);
    }

    static std::unique_ptr<CChildProcess> StartInstaller(std::vector<std::string> arguments, std::FILE* errors)
    {
        arguments.insert(arguments.begin(), {TRV_INSTALL_PATH, "install", "--all", "--simulator"});
        SSpawnOptions options;
        options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
        options.errorFd = fileno(errors);
        return std::make_unique<CChildProcess>(arguments, options);
    }

    // What the installer wrote until it ended, and its exit status.
    static SInstallerRun FinishInstaller(CChildProcess& installer, std::FILE* errors)
    {
        SInstallerRun run;
        const auto deadline = std::chrono::steady_clock::now() + kInstallerTimeout;
        while (installer.ReadOutput(run.out) && std::chrono::steady_clock::now() < deadline) {
            CChildProcess::WaitForOutput({&installer}, 1000);
        }
        while (!installer.TryWait(run.exitStatus) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::rewind(errors);
        for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) {
            run.err += static_cast<char>(c);
        }
        return run;
    }

    SInstallerRun RunInstaller(const std::vector<std::string>& arguments)
    {
        return FinishInstaller(*StartInstaller(arguments, m_errors.get()), m_errors.get());
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_errors{std::tmpfile(), &std::fclose};
    CPrivateCupsd m_cupsd;
    std::map<std::string, std::unique_ptr<CMachineProcess>> m_machines;
    std::vector<std::string> m_queues;
};

// The summary table's row of the queue.
std::string RowOf(const std::string& out, const std::string& queue)
{
    std::string row;
    bool inTable = false;
    for (const std::string& line : Lines(out)) {
        inTable = inTable || line.starts_with("Queue ");
        if (inTable && line.starts_with(queue + " ")) {
            row = line;
        }
    }
    return row;
}

std::map<std::string, std::string> ResultsByQueue(const std::string& out)
{
    std::map<std::string, std::string> results;
    for (const std::string& line : Lines(out)) {
        if (JsonText(line, "event") == "result") {
            results[JsonText(line, "queue")] = line;
        }
    }
    return results;
}

TEST_F(CliInstallAllTest, MachineFailingWithAnErrorPhaseDoesNotDisturbTheOthers)
{
    AddMachine("a", {});
    AddMachine("b", kErrorAtImage2);
    AddMachine("c", {});
    const std::filesystem::path traces =
        std::filesystem::temp_directory_path() / ("trv-install-all-traces-" + std::to_string(getpid()));
    std::filesystem::create_directories(traces);
    const SInstallerRun run = RunInstaller({"--yes", "--trace", (traces / "all.jsonl").string()});
    EXPECT_EQ(run.exitStatus, kExitFailed) << run.out;
    // Each machine's installer recorded beside the trace, none over another's.
    EXPECT_TRUE(std::filesystem::exists(traces / "all.jsonl"));
    EXPECT_EQ(CRecordedTrace(traces / ("all." + Queue(0) + ".jsonl")).Outcome(), "installed");
    EXPECT_EQ(CRecordedTrace(traces / ("all." + Queue(1) + ".jsonl")).Outcome(), "failed");
    EXPECT_EQ(CRecordedTrace(traces / ("all." + Queue(2) + ".jsonl")).Outcome(), "installed");
    std::filesystem::remove_all(traces);

    const std::regex installed("\\S+ +V200 +V310 +installed");
    EXPECT_TRUE(std::regex_match(RowOf(run.out, Queue(0)), installed)) << run.out;
    EXPECT_TRUE(std::regex_match(RowOf(run.out, Queue(1)), std::regex("\\S+ +V200 +V200 +failed"))) << run.out;
    EXPECT_TRUE(std::regex_match(RowOf(run.out, Queue(2)), installed)) << run.out;
    // A line per machine as it goes, with the image it is at.
    for (const std::string& queue : m_queues) {
        EXPECT_NE(run.out.find(queue + "  2/4  "), std::string::npos) << queue;
    }
    // What went wrong, and the count.
    EXPECT_NE(run.err.find(Queue(1) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("3 machines: 2 installed, 0 up to date, 1 not successful."), std::string::npos) << run.err;

    EXPECT_EQ(ImagesTaken("a"), kAllFour);
    EXPECT_EQ(ImagesTaken("b"), (std::vector<std::string>{"0 boot program B300 writing",
                                                          "0 firmware V310 error phase 8"}));
    EXPECT_EQ(ImagesTaken("c"), kAllFour);
    for (const char* good : {"a", "c"}) {
        EXPECT_EQ(ImagesWrittenBy(*m_machines[good]), kAllWritten) << good;
    }
}

// One machine at a time, for scripts: each machine's result with its queue, in the order of the
// queues, and the summary last; a machine up to date is no failure and is left alone.
TEST_F(CliInstallAllTest, ReportsEachMachineToScriptsOneAtATime)
{
    AddMachine("a", kUpToDate);
    AddMachine("b", kErrorAtImage2);
    AddMachine("c", {});
    const SInstallerRun run = RunInstaller({"--yes", "--json", "--jobs", "1"});
    EXPECT_EQ(run.exitStatus, kExitFailed) << run.out;

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4U) << run.out;
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(JsonText(lines[index], "queue"), Queue(index)) << lines[index];
    }
    std::map<std::string, std::string> results = ResultsByQueue(run.out);
    EXPECT_EQ(JsonText(results[Queue(0)], "outcome"), "up-to-date");
    EXPECT_EQ(JsonText(results[Queue(1)], "outcome"), "failed");
    EXPECT_EQ(JsonText(results[Queue(1)], "failure"), "error-phase");
    EXPECT_EQ(JsonText(results[Queue(2)], "outcome"), "installed");
    EXPECT_EQ(JsonText(results[Queue(2)], "current_version"), "V310");

    const std::string& summary = lines.back();
    EXPECT_EQ(JsonText(summary, "event"), "summary");
    EXPECT_EQ(JsonNumber(summary, "exit_code"), kExitFailed);
    EXPECT_NE(summary.find("{\"queue\":\"" + Queue(2) +
                           "\",\"version_before\":\"V200\",\"version_after\":\"V310\",\"outcome\":\"installed\""),
              std::string::npos)
        << summary;

    EXPECT_EQ(ImagesTaken("a"), std::vector<std::string>{});
    EXPECT_EQ(RequestsReceived(*m_machines["a"], kRequestStartImageUpdate), 0);
    EXPECT_EQ(ImagesTaken("c"), kAllFour);
}

// Ctrl+C reaches every running machine's installer: each machine completes the image it writes and
// is taken out of update mode; a machine not yet started is left alone.
TEST_F(CliInstallAllTest, CtrlCLetsEveryRunningMachineCompleteItsImageAndStartsNoOther)
{
    const std::vector<std::string> slowWrites = {"--write-ms", "3000"};
    AddMachine("a", slowWrites);
    AddMachine("b", slowWrites);
    AddMachine("c", {});
    const std::unique_ptr<CChildProcess> installer = StartInstaller({"--yes", "--jobs", "2"}, m_errors.get());
    const bool bothWriting = m_machines["a"]->WaitForEvents("image", 1, 30000) &&
                             m_machines["b"]->WaitForEvents("image", 1, 30000);
    installer->Signal(InterruptKind::kCtrlC);
    const SInstallerRun run = FinishInstaller(*installer, m_errors.get());
    ASSERT_TRUE(bothWriting) << run.out << run.err;
    EXPECT_EQ(run.exitStatus, kExitFailed) << run.out << run.err;

    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_TRUE(std::regex_match(RowOf(run.out, Queue(index)), std::regex("\\S+ +V200 +V200 +stopped"))) << run.out;
    }
    EXPECT_TRUE(std::regex_match(RowOf(run.out, Queue(2)), std::regex("\\S+ +- +- +not started"))) << run.out;
    for (const char* running : {"a", "b"}) {
        EXPECT_EQ(ImagesTaken(running), std::vector<std::string>{"0 boot program B300 writing"}) << running;
        EXPECT_EQ(ImagesWrittenBy(*m_machines[running]), std::vector<std::string>{"0 boot program B300"}) << running;
        EXPECT_EQ(m_machines[running]->Events("restart").size(), 2U) << running;
        EXPECT_NE(m_machines[running]->Events("restart").back().find("normal mode"), std::string::npos) << running;
    }
    EXPECT_EQ(RequestsReceived(*m_machines["c"], kRequestStartImageUpdate), 0);
}

// Without --yes each machine is checked first, and the one question names the machines that need
// the install; unanswered, nothing is sent to any machine.
TEST_F(CliInstallAllTest, AsksOnceNamingTheMachinesThatNeedItAndSendsNothingUnconfirmed)
{
    AddMachine("a", kUpToDate);
    AddMachine("b", {});
    const SInstallerRun run = RunInstaller({});
    EXPECT_EQ(run.exitStatus, kExitNotConfirmed) << run.out << run.err;

    EXPECT_NE(run.out.find(Queue(0) + "  up to date\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(Queue(1) + "  install needed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("on these machines now?\n  " + Queue(1) + " (V200)\nDo not"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(Queue(0)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Nothing was installed."), std::string::npos) << run.err;
    for (const char* letter : {"a", "b"}) {
        EXPECT_EQ(RequestsReceived(*m_machines[letter], kRequestStartImageUpdate), 0) << letter;
        EXPECT_EQ(ImagesTaken(letter), std::vector<std::string>{}) << letter;
    }
}

} // namespace
