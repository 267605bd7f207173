// A trace survives its program: trv61kz-install started as its own process, installing on a
// simulated machine with --trace, killed with SIGKILL half-way through the install. What it left
// reads line by line, every line a whole JSON object, up to the moment it died.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/child_process.h"
#include "platform/text.h"
#include "trace/json_line.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/private_cupsd.h"
#include "tests/trace/trace_lines.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitAlreadyRunning = 5;
constexpr auto kRunTimeout = std::chrono::seconds(60);

bool HasLineWith(const fs::path& trace, const std::string& text)
{
    for (const std::string& line : ReadFileLines(trace)) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class KilledRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_cupsd.IsRunning());
        fs::create_directories(m_directory);
        ASSERT_TRUE(m_cupsd.AddQueue(m_queue, "usb://KOVALTA/TRV-61KZ?serial=KZ61000001"));
        m_machine = std::make_unique<CMachineProcess>(
            std::vector<std::string>{"--name", m_queue, "--restart-ms", "400", "--write-ms", "600"});
        ASSERT_TRUE(m_machine->IsReady());
    }
    void TearDown() override
    {
        m_machine.reset();
        RemoveAccessLockFile(Utf8ToWide(m_queue));
        fs::remove_all(m_directory);
        close(m_nullFd);
    }

    // Starts the install; the process id, or -1.
    ProcessId StartInstall() const
    {
        SSpawnOptions options;
        options.outputFd = m_nullFd;
        options.errorFd = m_nullFd;
        options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
        return SpawnProcess({TRV_INSTALL_PATH, "install", "--simulator", "--yes", "--trace", m_trace.string(), m_queue},
                            options);
    }

    // Kills the install once the trace shows the first image on its way to the machine; false when
    // the program ended first, with its exit status.
    bool KillHalfWay(ProcessId pid, int& exitStatus) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return false;
            }
            if (HasLineWith(m_trace, "\"op\":\"send-file\"")) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        return true;
    }

    CPrivateCupsd m_cupsd;
    const std::string m_queue = "trace-killed-" + std::to_string(getpid());
    const fs::path m_directory = fs::temp_directory_path() / ("trv-killed-run-test-" + std::to_string(getpid()));
    const fs::path m_trace = m_directory / "trace.jsonl";
    std::unique_ptr<CMachineProcess> m_machine;
    const int m_nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
};

TEST_F(KilledRunTest, AProgramKilledHalfWayLeavesATraceWhoseEveryLineReads)
{
    // The program's single-instance lock is the computer's: another run of it elsewhere makes this
    // one end at once, and it is started again once that has ended.
    int exitStatus = -1;
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (!killed && std::chrono::steady_clock::now() < deadline) {
        const ProcessId pid = StartInstall();
        ASSERT_GT(pid, 0);
        killed = KillHalfWay(pid, exitStatus);
        if (!killed) {
            ASSERT_EQ(exitStatus, kExitAlreadyRunning) << "the install ended before it was killed";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    ASSERT_TRUE(killed);
    EXPECT_EQ(exitStatus, 128 + SIGKILL);

    const std::vector<std::string> lines = ReadFileLines(m_trace);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_TRUE(EndsWithLineEnd(m_trace));
    bool sendFile = false;
    for (const std::string& line : lines) {
        const std::optional<CJsonLine> json = CJsonLine::Parse(line);
        ASSERT_TRUE(json) << "not a JSON object: " << line;
        EXPECT_NE(json->Text("step"), L"ended") << line;
        sendFile = sendFile || json->Text("op") == L"send-file";
    }
    EXPECT_EQ(CJsonLine::Parse(lines.front())->Text("kind"), L"program");
    EXPECT_TRUE(sendFile);
}

} // namespace
