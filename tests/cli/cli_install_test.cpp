// The terminal front end run in-process as a user runs it, with --simulator: its machines are the
// TRV-61KZ queues of a private CUPS scheduler, each served by the simulated machine program under
// the queue's name. Each case asserts what the program said and exited with, and from the
// machine's own log what the machine was given.
#include "cli/installer_cli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/exit_code.h"
#include "platform/text.h"
#include "protocol/remote_request.h"
#include "tests/cli/cli_run.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/locale_variables.h"
#include "tests/support/machine_log.h"
#include "tests/support/machine_process.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/quick_flow_limits.h"
#include "tests/support/thread_locale.h"
#include "tests/cli/output_lines.h"

namespace {

// A restart long enough for the monitor to see the machine away; short writes.
const std::vector<std::string> kQuickMachine = {"--restart-ms", "700", "--write-ms", "300"};
constexpr const char* kMachineUri = "usb://KOVALTA/TRV-61KZ?serial=KZ61000001";
constexpr int kMaxPolls = 300;
constexpr std::uint32_t kAnswerTimeout = 3000;
constexpr std::uint32_t kListAnswerTimeout = 1500;

std::wstring Wide(const std::string& text)
{
    return Utf8ToWide(text);
}

bool Contains(const std::string& text, const std::wstring& part)
{
    return text.find(WideToUtf8(part)) != std::string::npos;
}

class CliInstallTest : public CLocaleVariablesTest {
protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
        ASSERT_TRUE(m_cupsd.IsRunning());
        std::filesystem::create_directories(m_lockDirectory);
    }
    void TearDown() override
    {
        m_machine.reset();
        std::filesystem::remove_all(m_lockDirectory);
        RemoveAccessLockFile(Wide(m_name));
        CLocaleVariablesTest::TearDown();
    }

    // A machine queue of the name, served by a simulated machine of that name with the options.
    void StartMachine(std::vector<std::string> options)
    {
        ASSERT_TRUE(m_cupsd.AddQueue(m_name, kMachineUri));
        // The case's own options come last and may change the quick times.
        options.insert(options.begin(), kQuickMachine.begin(), kQuickMachine.end());
        options.insert(options.begin(), {"--name", m_name});
        m_machine = std::make_unique<CMachineProcess>(options);
        ASSERT_TRUE(m_machine->IsReady());
    }

    SCliRun Run(std::vector<std::wstring> arguments, const std::string& input = {}, int maxPolls = kMaxPolls,
                SFlowLimits flow = kQuickFlowLimits)
    {
        arguments.push_back(L"--simulator");
        SCliSettings settings;
        settings.lockDirectory = m_lockDirectory.string();
        settings.limits = {kAnswerTimeout, maxPolls, flow};
        settings.listAnswerTimeout = kListAnswerTimeout;
        return RunCli(settings, arguments, input);
    }

    // Once the machine has stopped, so that its whole log is in.
    std::vector<std::string> ImagesTaken()
    {
        m_machine->Stop();
        return ImagesTakenBy(*m_machine);
    }
    // The last four bytes (the value) of every continue request, in hexadecimal.
    std::vector<std::string> ContinueValues() const
    {
        std::vector<std::string> values;
        for (const std::string& line : m_machine->Events("request")) {
            if (JsonNumber(line, "code") == kRequestContinueImageUpdate) {
                const std::string bytes = JsonText(line, "bytes");
                values.push_back(bytes.substr(bytes.size() - 8));
            }
        }
        return values;
    }

    CPrivateCupsd m_cupsd;
    CThreadLocale m_utf8{"C.UTF-8"};
    const std::string m_name = "cli-test-" + std::to_string(getpid());
    const std::filesystem::path m_lockDirectory =
        std::filesystem::temp_directory_path() / ("trv-cli-install-test-" + std::to_string(getpid()));
    std::unique_ptr<CMachineProcess> m_machine;
};

TEST_F(CliInstallTest, InstallsAllFourImagesReportingEachStepToScripts)
{
    StartMachine({});
    const SCliRun run = Run({L"install", Wide(m_name), L"--yes", L"--json"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.out << run.err;

    const std::vector<std::string> machine = EventLines(run.out, "machine");
    ASSERT_EQ(machine.size(), 1U);
    EXPECT_EQ(JsonText(machine[0], "outcome"), "install-needed");
    EXPECT_EQ(JsonNumber(machine[0], "install_count"), 4);
    // Each image in work once, in order, then the finish.
    std::vector<std::string> steps;
    bool finishing = false;
    for (const std::string& line : EventLines(run.out, "progress")) {
        if (JsonText(line, "stage") == "finishing") {
            finishing = true;
            continue;
        }
        const std::string step = std::to_string(JsonNumber(line, "step")) + "/" +
                                 std::to_string(JsonNumber(line, "count")) + " " + JsonText(line, "image");
        if (steps.empty() || steps.back() != step) {
            steps.push_back(step);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"1/4 main-boot", "2/4 main-firmware", "3/4 changer-boot",
                                               "4/4 changer-firmware"}));
    EXPECT_TRUE(finishing);
    const std::vector<std::string> result = EventLines(run.out, "result");
    ASSERT_EQ(result.size(), 1U);
    EXPECT_EQ(result[0], Lines(run.out).back());
    EXPECT_EQ(JsonText(result[0], "outcome"), "installed");
    EXPECT_EQ(JsonText(result[0], "current_version"), "V310");
    EXPECT_EQ(run.err, "");

    // Asked again, the machine has every image the program carries.
    const SCliRun check = Run({L"check", Wide(m_name), L"--json"});
    EXPECT_EQ(check.exitCode, kExitUpToDate);
    EXPECT_EQ(JsonText(check.out, "outcome"), "up-to-date");
    for (const char* image : {"main-boot", "main-firmware", "changer-boot", "changer-firmware"}) {
        const std::string entry = "\"image\":\"" + std::string(image) + "\"";
        const std::size_t at = check.out.find(entry);
        ASSERT_NE(at, std::string::npos) << image;
        EXPECT_EQ(JsonText(check.out.substr(at), "action"), "keep-same") << image;
    }
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 writing",
                                                        "1 boot program B300 writing", "1 firmware V300 writing"}));
}

struct SVersionCase {
    const char* name;
    const char* lang;
    std::vector<std::string> machineOptions;
    std::vector<std::wstring> options;  // after "install NAME"
    const char* input;                  // the answer to the question, if asked
    int exitCode;
    std::vector<std::string> images;
    std::vector<const wchar_t*> out;  // texts the output holds
    std::vector<const wchar_t*> err;
};

void PrintTo(const SVersionCase& versions, std::ostream* out)
{
    *out << versions.name;
}

class CliVersionTest : public CliInstallTest, public ::testing::WithParamInterface<SVersionCase> {};

// Only what is older than the program's images is installed, and only once the user agrees;
// nothing is ever downgraded.
TEST_P(CliVersionTest, InstallsOnlyOlderImagesAndOnlyWhenConfirmed)
{
    const SVersionCase& c = GetParam();
    SetLocaleVariables(nullptr, nullptr, c.lang);
    StartMachine(c.machineOptions);
    std::vector<std::wstring> arguments = {L"install", Wide(m_name)};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const SCliRun run = Run(arguments, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    for (const wchar_t* text : c.out) {
        EXPECT_TRUE(Contains(run.out, text)) << WideToUtf8(text) << " in\n" << run.out;
    }
    for (const wchar_t* text : c.err) {
        EXPECT_TRUE(Contains(run.err, text)) << WideToUtf8(text) << " in\n" << run.err;
    }
    EXPECT_EQ(ImagesTaken(), c.images);
    if (c.images.empty()) {
        EXPECT_EQ(RequestsReceived(*m_machine, kRequestStartImageUpdate), 0);
        EXPECT_EQ(RequestsReceived(*m_machine, kRequestContinueImageUpdate), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, CliVersionTest,
    ::testing::Values(
        SVersionCase{"OnlyTheMainFirmwareOlderAndConfirmed", "C.UTF-8",
                     {"--unit0", "V300 B300", "--unit1", "V300 B300"}, {}, "y\n", kExitOk,
                     {"0 firmware V310 writing"},
                     {L"  Firmware of the main unit: machine V300, installer V310, will be installed\n",
                      L"1/1  Firmware of the main unit V310  [",
                      L"Installation has been completed.\nCurrent version: V310\n"},
                     {L"Install the firmware V310 on the machine cli-test-", L"(y/N) "}},
        SVersionCase{"NotConfirmed", "C.UTF-8", {}, {}, "no\n", kExitNotConfirmed, {}, {},
                     {L"Nothing was installed.\n"}},
        SVersionCase{"NoAnswerToTheQuestion", "C.UTF-8", {}, {}, "", kExitNotConfirmed, {}, {},
                     {L"Nothing was installed.\n"}},
        // Versions that cannot all be compared: nothing is sent, also not the images of the unit
        // that could be read.
        SVersionCase{"MainUnitWithoutBootHalf", "C.UTF-8", {"--unit0", "V200"}, {L"--yes"}, "", kExitFailed, {}, {},
                     {L"The\u00A0current\u00A0version\u00A0cannot\u00A0be\u00A0get."}},
        SVersionCase{"ChangerWithoutBootHalf", "C.UTF-8", {"--unit1", "V200"}, {L"--yes"}, "", kExitFailed, {}, {},
                     {L"The\u00A0current\u00A0version\u00A0cannot\u00A0be\u00A0get."}},
        SVersionCase{"UpToDate", "C.UTF-8", {"--unit0", "V310 B300", "--unit1", "V300 B300"}, {L"--yes"}, "",
                     kExitUpToDate, {}, {L"The installation is not necessary"}, {}},
        SVersionCase{"NewerIsLeftAlone", "C.UTF-8", {"--unit0", "V400 B400", "--unit1", "V400 B400"}, {L"--yes"}, "",
                     kExitUpToDate, {},
                     {L"  Firmware of the changer: machine V400, installer V300, newer in the machine, "
                      L"left as it is\n"},
                     {}},
        // "インストールする必要はありません"
        SVersionCase{"UpToDateInJapanese", "ja_JP.UTF-8", {"--unit0", "V310 B300", "--unit1", "V300 B300"},
                     {L"--yes"}, "", kExitUpToDate, {},
                     {L"\u30A4\u30F3\u30B9\u30C8\u30FC\u30EB\u3059\u308B"
                      L"\u5FC5\u8981\u306F\u3042\u308A\u307E\u305B\u3093"},
                     {}}),
    [](const ::testing::TestParamInfo<SVersionCase>& info) { return std::string(info.param.name); });

// Ctrl+C while the machine writes the main unit's firmware: the image is completed, no further
// image is started, the update is ended, and the user learns what state the machine is in. A
// second Ctrl+C interrupts nothing.
TEST_F(CliInstallTest, CtrlCLetsTheImageInWorkCompleteAndEndsTheUpdate)
{
    StartMachine({"--write-ms", "1500"});
    std::thread user([this] {
        if (m_machine->WaitForEvents("image", 2, 30000)) {
            kill(getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(getpid(), SIGINT);
        }
    });
    const SCliRun run = Run({L"install", Wide(m_name), L"--yes"});
    user.join();

    EXPECT_EQ(run.exitCode, kExitFailed) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, L"Stopping: the machine first completes the image it is writing"));
    EXPECT_TRUE(Contains(run.out, L"the installation is not interrupted. Please wait.\n"));
    EXPECT_TRUE(Contains(run.err, L"The machine has ended the update and works normally with the firmware V310; "
                                  L"2 images are still newer than the machine's."));
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 writing"}));
    EXPECT_EQ(m_machine->Events("written").size(), 2U);
    // The main firmware's continue request, then the finish request.
    EXPECT_EQ(ContinueValues(), (std::vector<std::string>{"00000080", "00000000"}));
}

// The spooler accepted the first image's job and lost it: the image is handed over once more when it
// has not arrived in time, and the install completes with every image written once.
TEST_F(CliInstallTest, AnImageTheSpoolerLostIsHandedOverAgain)
{
    StartMachine({"--abort-job", "1"});
    const SCliRun run = Run({L"install", Wide(m_name), L"--yes", L"--json"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.out << run.err;
    EXPECT_EQ(JsonText(Lines(run.out).back(), "outcome"), "installed");
    EXPECT_EQ(m_machine->Events("job-aborted").size(), 1U);
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 writing",
                                                        "1 boot program B300 writing", "1 firmware V300 writing"}));
}

// A machine left waiting for an image (its job was lost and the user gave up) is resumed by the next
// start: the image it waits for counts as the first of four, and no image goes twice.
TEST_F(CliInstallTest, AResumedUpdateCountsAndSendsEachImageOnce)
{
    StartMachine({"--abort-job", "1"});
    constexpr int kPollsUntilTheUserGivesUp = 20;
    const SCliRun first = Run({L"install", Wide(m_name), L"--yes"}, {}, kPollsUntilTheUserGivesUp, {});
    EXPECT_EQ(first.exitCode, kExitFailed) << first.out << first.err;

    const SCliRun run = Run({L"install", Wide(m_name), L"--yes", L"--json"});
    EXPECT_EQ(run.exitCode, kExitOk) << run.out << run.err;
    int lastStep = 0;
    for (const std::string& line : EventLines(run.out, "progress")) {
        lastStep = std::max(lastStep, static_cast<int>(JsonNumber(line, "step")));
        EXPECT_LE(JsonNumber(line, "count"), 4) << line;
    }
    EXPECT_EQ(lastStep, 4) << run.out;
    // The main unit's firmware is what the machine waited for, then the rest in table order.
    EXPECT_EQ(ImagesTaken(), (std::vector<std::string>{"0 firmware V310 writing", "0 boot program B300 writing",
                                                        "1 boot program B300 writing", "1 firmware V300 writing"}));
}

TEST_F(CliInstallTest, AMachineThatStaysAwayAfterARestartIsReportedLost)
{
    StartMachine({"--never-return-after", "1"});
    const SCliRun run = Run({L"install", Wide(m_name), L"--yes", L"--json"});
    EXPECT_EQ(run.exitCode, kExitFailed);
    EXPECT_EQ(JsonText(Lines(run.out).back(), "outcome"), "disconnected");
    EXPECT_EQ(JsonText(Lines(run.out).back(), "message"),
              "Communication was disconnected.\\n\\nTry again from the beginning.");
    EXPECT_TRUE(ImagesTaken().empty());
}

// The list shows every machine queue, also one whose machine does not answer; a check of a name
// that is no machine queue, or of a silent machine, finds no machine.
TEST_F(CliInstallTest, ListAndCheckTellMachinesThatAreMissingOrSilent)
{
    StartMachine({"--unit0", "V310 B300", "--unit1", "V300 B300"});
    const std::string silent = m_name + "-silent";
    ASSERT_TRUE(m_cupsd.AddQueue(silent, kMachineUri));
    ASSERT_TRUE(m_cupsd.AddQueue("Label", "usb://OTHER/Label", "OTHER Label Printer"));

    const SCliRun list = Run({L"list", L"--json"});
    EXPECT_EQ(list.exitCode, kExitOk);
    const std::vector<std::string> machines = EventLines(list.out, "machine");
    ASSERT_EQ(machines.size(), 2U) << list.out;
    EXPECT_EQ(JsonText(machines[0], "queue"), m_name);
    EXPECT_EQ(JsonText(machines[0], "connection"), "USB");
    EXPECT_EQ(JsonText(machines[0], "outcome"), "up-to-date");
    EXPECT_EQ(JsonText(machines[0], "current_version"), "V310");
    EXPECT_EQ(JsonText(machines[1], "queue"), silent);
    EXPECT_EQ(JsonText(machines[1], "outcome"), "no-machine");
    // No simulated machine of its name.
    EXPECT_EQ(JsonText(machines[1], "cause"), "no-device");

    const SCliRun unknown = Run({L"check", L"no-such-machine"});
    EXPECT_EQ(unknown.exitCode, kExitNoMachine);
    EXPECT_EQ(unknown.err, "There is no TRV-61KZ queue named no-such-machine. The command list shows the machines.\n");
    const SCliRun label = Run({L"check", L"Label"});
    EXPECT_EQ(label.exitCode, kExitNoMachine);

    const SCliRun quiet = Run({L"check", Wide(silent)});
    EXPECT_EQ(quiet.exitCode, kExitNoMachine);
    EXPECT_EQ(quiet.out, silent + " (USB)\n");
    EXPECT_TRUE(Contains(quiet.err, L"The machine does not answer.\n\nThe machine is not found."));
    RemoveAccessLockFile(Wide(silent));
    EXPECT_TRUE(ImagesTaken().empty());
}

// A machine that is there but whose access lock file cannot be opened is told as such, with the
// file and the cause, and never as a machine that does not answer; nothing reaches the machine.
TEST_F(CliInstallTest, AMachineWhoseAccessLockFileCannotBeOpenedIsToldAsSuch)
{
    StartMachine({});
    const std::string lockFile = AccessLockFilePath(Wide(m_name));
    ASSERT_EQ(symlink("/nonexistent/trv-61kz", lockFile.c_str()), 0);
    const std::string told = "The lock file " + lockFile + " cannot be opened: it is a symbolic link, not a file.\n";

    const SCliRun check = Run({L"check", Wide(m_name)});
    EXPECT_EQ(check.exitCode, kExitLockFile);
    EXPECT_EQ(check.out, m_name + " (USB)\n");
    EXPECT_EQ(check.err.rfind(told, 0), 0U) << check.err;

    const SCliRun list = Run({L"list"});
    EXPECT_EQ(list.exitCode, kExitOk);
    EXPECT_NE(list.out.find("  " + told), std::string::npos) << list.out;
    EXPECT_FALSE(Contains(list.out, L"The machine does not answer."));

    const SCliRun install = Run({L"install", Wide(m_name), L"--yes", L"--json"});
    EXPECT_EQ(install.exitCode, kExitLockFile);
    EXPECT_EQ(JsonText(EventLines(install.out, "machine").at(0), "outcome"), "access-lock-file");
    EXPECT_EQ(JsonText(Lines(install.out).back(), "outcome"), "access-lock-file");
    m_machine->Stop();
    EXPECT_TRUE(m_machine->Events("request").empty());
}

} // namespace
