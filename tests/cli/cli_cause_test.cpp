// Why the terminal front end could not reach a machine, as its user reads it: trv61kz-install run
// in-process on the real USB port, the machine's queue in a private CUPS scheduler and its device on
// an emulated usbfs (umockdev). Each fault is real; list and check say the cause in the user's
// language, and --json carries its key.
#include "cli/installer_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/exit_code.h"
#include "platform/text.h"
#include "protocol/remote_request.h"
#include "resources/string_table.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/output_lines.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_printer.h"
#include "tests/support/file_capabilities_dropped.h"
#include "tests/support/locale_variables.h"
#include "tests/support/machine_process.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/thread_locale.h"

namespace {

constexpr const char* kSerial = "K61Z0042";
const std::string kMachineUri = std::string("usb://KOVALTA/TRV-61KZ?serial=") + kSerial;
constexpr std::uint32_t kAnswerTimeout = 1500;

// The event's line of the JSON output; empty when there is none.
std::string EventLine(const std::string& out, const std::string& event)
{
    for (const std::string& line : Lines(out)) {
        if (JsonText(line, "event") == event) {
            return line;
        }
    }
    return {};
}

class CliCauseFixture : public CLocaleVariablesTest {
public:
    // The device first: libusb looks for usbfs when the first device opens.
    CliCauseFixture() : printer(kSerial), m_strQueue("TRV-61KZ-cli-" + std::to_string(getpid())) {}

    // What a fault acts on.
    CEmulatedUsbPrinter printer;
    CPrivateCupsd cupsd;
    std::optional<CFileCapabilitiesDropped> capabilitiesDropped;

protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        ASSERT_TRUE(cupsd.IsRunning());
        ASSERT_TRUE(cupsd.AddQueue(m_strQueue, kMachineUri));
        std::filesystem::create_directories(m_lockDirectory);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_lockDirectory);
        RemoveAccessLockFile(Utf8ToWide(m_strQueue));
        CLocaleVariablesTest::TearDown();
    }

    SCliRun Run(const std::vector<std::wstring>& arguments)
    {
        SCliSettings settings;
        settings.lockDirectory = m_lockDirectory.string();
        settings.limits.answerTimeout = kAnswerTimeout;
        settings.listAnswerTimeout = kAnswerTimeout;
        return RunCli(settings, arguments);
    }

    const std::string m_strQueue;

private:
    CThreadLocale m_utf8{"C.UTF-8"};
    const std::filesystem::path m_lockDirectory =
        std::filesystem::temp_directory_path() / ("trv-cli-cause-test-" + std::to_string(getpid()));
};

struct SCauseCase {
    const char* name;
    const char* lang;
    std::function<void(CliCauseFixture&)> fault;
    const wchar_t* command;  // "list", or "check" of the machine's queue
    const char* event;       // the JSON event that carries the cause
    const char* cause;
    int exitCode;
    int text;                // the cause's text in the table
};

void PrintTo(const SCauseCase& c, std::ostream* out)
{
    *out << c.name;
}

class CliCauseTest : public CliCauseFixture, public ::testing::WithParamInterface<SCauseCase> {};

// The people's report and the scripts' report of the same command on the same fault.
TEST_P(CliCauseTest, TheCommandSaysWhyInTheUsersLanguage)
{
    const SCauseCase& c = GetParam();
    SetLocaleVariables(nullptr, nullptr, c.lang);
    c.fault(*this);
    std::vector<std::wstring> arguments = {c.command};
    if (std::wstring(c.command) == L"check") {
        arguments.push_back(Utf8ToWide(m_strQueue));
    }

    const SCliRun text = Run(arguments);
    EXPECT_EQ(text.exitCode, c.exitCode) << text.out << text.err;
    const std::string expected = WideToUtf8(LoadString(c.text));
    EXPECT_NE((text.out + text.err).find(expected), std::string::npos) << expected << " in\n" << text.out << text.err;

    arguments.push_back(L"--json");
    const SCliRun json = Run(arguments);
    EXPECT_EQ(json.exitCode, c.exitCode);
    const std::string line = EventLine(json.out, c.event);
    EXPECT_EQ(JsonText(line, "cause"), c.cause) << json.out;
}

void DenyTheNode(CliCauseFixture& f)
{
    f.printer.SetNodeMode(0000);
    f.capabilitiesDropped.emplace();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliCauseTest,
    ::testing::Values(
        SCauseCase{"AccessDeniedInTheList", "C.UTF-8", DenyTheNode, L"list", "machine", "access-denied", kExitOk,
                   kStringCauseAccessDenied},
        SCauseCase{"AccessDeniedInACheckInJapanese", "ja_JP.UTF-8", DenyTheNode, L"check", "machine",
                   "access-denied", kExitNoMachine, kStringCauseAccessDenied},
        SCauseCase{"NoDeviceInACheck", "C.UTF-8", [](CliCauseFixture& f) { f.printer.Unplug(); }, L"check",
                   "result", "no-device", kExitNoMachine, kStringCauseNoDevice},
        SCauseCase{"NoDeviceInTheListInJapanese", "ja_JP.UTF-8", [](CliCauseFixture& f) { f.printer.Unplug(); },
                   L"list", "machine", "no-device", kExitOk, kStringCauseNoDevice},
        SCauseCase{"MalformedDeviceIdInACheck", "C.UTF-8",
                   [](CliCauseFixture& f) { f.printer.SetDeviceIdReply({0x00}); }, L"check", "machine", "bad-reply",
                   kExitNoMachine, kStringCauseBadReply},
        SCauseCase{"SchedulerStoppedForTheList", "C.UTF-8", [](CliCauseFixture& f) { f.cupsd.Stop(); }, L"list",
                   "result", "scheduler-stopped", kExitNoMachine, kStringCauseSchedulerStopped},
        SCauseCase{"SchedulerStoppedForACheckInJapanese", "ja_JP.UTF-8",
                   [](CliCauseFixture& f) { f.cupsd.Stop(); }, L"check", "result", "scheduler-stopped",
                   kExitNoMachine, kStringCauseSchedulerStopped}),
    [](const auto& info) { return std::string(info.param.name); });

// A machine that answers has no cause, and neither has the command.
TEST_F(CliCauseFixture, AMachineThatAnswersHasNoCause)
{
    SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
    printer.SetVendorReply(kRequestByteOrder, {0x01, 0x00, 0x34, 0x12});
    printer.SetVendorReply(kRequestStatus, Bytes(8, 0));
    const SCliRun json = Run({L"list", L"--json"});
    EXPECT_EQ(JsonText(EventLine(json.out, "machine"), "cause"), "none") << json.out;
    EXPECT_EQ(JsonText(EventLine(json.out, "result"), "cause"), "none") << json.out;
}

} // namespace
