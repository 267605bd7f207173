// The simulated machine program replaying a trace: an image update recorded through the LAN
// controller against the simulated machine's TCP end, then run again against the replay of its
// trace; and the traces the program refuses to start with. Each case has loopback addresses of its
// own (127.0.23.x).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"
#include "protocol/vesk_lan_one_shot_remote_controller.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/machine_status.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/shipped_image.h"
#include "tests/support/spawn_program.h"
#include "trace/trace_log.h"
#include "updater/firmware_image.h"

namespace {

constexpr std::uint32_t kPortTimeoutMilliseconds = 5000;
constexpr int kChangerFirmwareRow = 3;
constexpr int kChangerBootRow = 2;

class ReplayProgramTest : public ::testing::Test {
protected:
    ReplayProgramTest()
        : m_directory(std::filesystem::temp_directory_path() / ("replay-program-test-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_directory);
    }
    ~ReplayProgramTest() override
    {
        StopTracing();
        for (const std::string& address : m_addresses) {
            RemoveAccessLockFile(LanAccessLockName(address));
        }
        std::filesystem::remove_all(m_directory);
    }

    // A machine process on the address's TCP end, with a network queue of the same name leading
    // to it.
    std::unique_ptr<CMachineProcess> StartMachine(const std::string& address, std::vector<std::string> options)
    {
        m_addresses.push_back(address);
        const std::vector<std::string> lanEnd = LanEndOptions(address);
        options.insert(options.end(), lanEnd.begin(), lanEnd.end());
        auto machine = std::make_unique<CMachineProcess>(options);
        const SLanPorts ports = ReadyLanPorts(*machine);
        EXPECT_TRUE(machine->IsReady());
        EXPECT_TRUE(m_cupsd.AddQueue(address, "socket://" + address + ":" + std::to_string(ports.data)));
        return machine;
    }

    // The version texts, the identity and one image update of the changer, as the updater asks
    // them, through the machine's queue.
    ::testing::AssertionResult UpdateChanger(const std::string& address, const CMachineProcess& machine, int imageRow)
    {
        const SLanPorts ports = ReadyLanPorts(machine);
        CVeskLANOneShotRemoteController controller(kPortTimeoutMilliseconds, ports.control, ports.data);
        const Bytes image = ShippedImage(kFirmwareImageTable[imageRow].resourceId);
        CMemFile file;
        if (image.empty() || !FillMemoryFile(file, image) || !controller.Open(Utf8ToWide(address))) {
            return ::testing::AssertionFailure() << "the machine's queue does not open";
        }
        std::wstring text;
        if (!controller.GetVersionText(kChangerUnitId, text) || text != L"V200 B200" ||
            !controller.GetDeviceId(text)) {
            return ::testing::AssertionFailure() << "no version or identity: \"" << WideToUtf8(text) << "\"";
        }
        return UpdateOneImage(controller, kChangerUnitId, [&] { return controller.SendFile(file, nullptr); });
    }

    // Records the update against the simulated machine into a trace file.
    std::wstring RecordUpdate(const std::string& address)
    {
        const std::wstring trace = Utf8ToWide((m_directory / "update.jsonl").string());
        std::string error;
        EXPECT_TRUE(StartTraceFile(trace, error)) << error;
        {
            const std::unique_ptr<CMachineProcess> machine = StartMachine(address, kFastMachineOptions);
            EXPECT_TRUE(UpdateChanger(address, *machine, kChangerFirmwareRow));
        }
        StopTraceFile();
        return trace;
    }

    std::filesystem::path m_directory;
    CPrivateCupsd m_cupsd;
    std::vector<std::string> m_addresses;
};

TEST_F(ReplayProgramTest, RecordedUpdateReplaysOverTheTcpEnd)
{
    const std::wstring trace = RecordUpdate("127.0.23.1");
    const std::unique_ptr<CMachineProcess> replay = StartMachine("127.0.23.2", {"--replay", WideToUtf8(trace)});
    ASSERT_EQ(replay->Events("replay").size(), 1U);
    EXPECT_EQ(JsonNumber(replay->Events("replay")[0], "requests"), 3) << "start, image, finish";

    EXPECT_TRUE(UpdateChanger("127.0.23.2", *replay, kChangerFirmwareRow));

    EXPECT_TRUE(replay->WaitForEvents("followed", 3, 3000));
    EXPECT_TRUE(replay->Events("diverged").empty());
    const std::vector<std::string> followed = replay->Events("followed");
    EXPECT_EQ(JsonText(followed.at(0), "request"), "vendor-write 631 01");
    EXPECT_EQ(JsonText(followed.at(1), "request").rfind("send-file ", 0), 0U);
}

// Another image than the recorded one: the replay says what it expected and what came, goes away
// for good, and the update fails.
TEST_F(ReplayProgramTest, AnotherImageDivergesAndTheMachineGoesAway)
{
    const std::wstring trace = RecordUpdate("127.0.23.3");
    const std::unique_ptr<CMachineProcess> replay = StartMachine("127.0.23.4", {"--replay", WideToUtf8(trace)});

    EXPECT_FALSE(UpdateChanger("127.0.23.4", *replay, kChangerBootRow));

    ASSERT_TRUE(replay->WaitForEvents("diverged", 1, 3000));
    const std::string diverged = replay->Events("diverged")[0];
    EXPECT_EQ(JsonNumber(diverged, "number"), 2);
    EXPECT_EQ(JsonText(diverged, "expected").rfind("send-file ", 0), 0U);
    EXPECT_EQ(JsonText(diverged, "received").rfind("send-file ", 0), 0U);
    EXPECT_NE(JsonText(diverged, "expected"), JsonText(diverged, "received"));
    EXPECT_EQ(replay->Events("followed").size(), 1U);
}

// The program ends at once with exit code 2 and says why, whatever it was asked to serve.
TEST_F(ReplayProgramTest, TraceThatCannotBeReplayedEndsTheProgram)
{
    const auto fileWith = [&](const char* name, const std::string& text) {
        std::ofstream(m_directory / name) << text;
        return (m_directory / name).string();
    };
    const struct {
        std::string trace;
        std::string message;
    } cases[] = {
        {(m_directory / "missing.jsonl").string(), "cannot read the trace"},
        {fileWith("empty.jsonl", ""), "the trace is empty"},
        {fileWith("text.txt", "Installation has been completed.\n"), "line 1 is not a JSON object"},
    };
    for (const auto& c : cases) {
        int errors[2];
        ASSERT_EQ(pipe(errors), 0);
        const pid_t program =
            SpawnProgram({TRV_MACHINE_SIM_PATH, "--name", "TRV-REPLAY", "--replay", c.trace}, -1, errors[1]);
        close(errors[1]);
        ASSERT_GT(program, 0);
        std::string message;
        char buffer[256];
        for (ssize_t count; (count = read(errors[0], buffer, sizeof buffer)) > 0;) {
            message.append(buffer, static_cast<std::size_t>(count));
        }
        close(errors[0]);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.trace << ": status " << status;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(c.trace), std::string::npos) << message;
    }
}

} // namespace
