// trv61kz-install.exe started as its own process, as a user starts it, with --simulator against
// trv61kz-machine-sim.exe over the real named objects of Windows (here Wine's): the machine's
// printer is in the spooler, the machine serves it in a simulator namespace of the test's own.
// What the user is told comes from the program's JSON report; what the machine took and wrote
// from the machine's own log; what passed between them from the program's trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

#include "cli/exit_code.h"
#include "platform/text.h"
#include "protocol/remote_request.h"
#include "tests/cli/output_lines.h"
#include "tests/support/machine_log.h"
#include "tests/support/machine_process.h"
#include "tests/support/simulator_namespace.h"
#include "tests/windows/programs/windows_process.h"
#include "tests/windows/transport/test_printer.h"
#include "trace/json_line.h"

namespace {

const std::vector<std::string> kQuickMachine = {"--restart-ms", "700", "--write-ms", "300"};
const std::vector<std::string> kAllFourImages = {"0 boot program B300", "0 firmware V310", "1 boot program B300",
                                                 "1 firmware V300"};
// An install of four images takes some 10 s here; a machine that never comes back, the 10 s wait.
constexpr std::uint32_t kRunTimeout = 120000;

// A printer of the test's own (each test runs as a process of its own): the spooler is shared by
// every program of the wineserver. A blank in it goes through the command lines as it must.
std::string OwnPrinterName()
{
    return "TRV-61KZ programs " + std::to_string(GetCurrentProcessId());
}

// A trace file in the temporary folder, with a line of an older run already in it.
std::wstring OldTraceFile()
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"trv61kz-trace-" + std::to_wstring(GetCurrentProcessId()) + L".jsonl";
    std::ofstream(WideToUtf8(path)) << "{\"old\":true}\n";
    return path;
}

// Every line of the trace, each parsed; a line that is no JSON object fails the test.
std::vector<CJsonLine> TraceLines(const std::wstring& path)
{
    std::ifstream file(WideToUtf8(path));
    std::vector<CJsonLine> lines;
    for (std::string line; std::getline(file, line);) {
        const std::optional<CJsonLine> parsed = CJsonLine::Parse(line);
        EXPECT_TRUE(parsed) << line;
        if (parsed) {
            lines.push_back(*parsed);
        }
    }
    return lines;
}

std::string ResultOf(const SProgramRun& run)
{
    const std::vector<std::string> results = EventLines(run.out, "result");
    return results.empty() ? std::string() : results.back();
}

class SimulatedInstall : public ::testing::Test {
protected:
    // The machine with the options, in the test's namespace, serving the test's printer.
    bool StartMachine(const std::vector<std::string>& faults)
    {
        std::vector<std::string> options = {"--namespace", m_strNamespace, "--name", m_strQueue};
        options.insert(options.end(), kQuickMachine.begin(), kQuickMachine.end());
        options.insert(options.end(), faults.begin(), faults.end());
        m_pMachine = std::make_unique<CMachineProcess>(options);
        return m_pMachine->IsReady();
    }

    SProgramRun RunInstaller(std::vector<std::wstring> arguments)
    {
        arguments.insert(arguments.begin(), {WindowsPath(TRV_INSTALL_PATH), L"--simulator", L"--json"});
        return RunProgram(arguments, {L"TRV61KZ_SIM_NAMESPACE=" + Utf8ToWide(m_strNamespace)}, kRunTimeout);
    }

    const std::string m_strQueue = OwnPrinterName();
    const std::string m_strNamespace = WideToUtf8(TestSimulatorNamespace());
    const CTestPrinter m_printer{Utf8ToWide(m_strQueue), L"USB001"};
    std::unique_ptr<CMachineProcess> m_pMachine;
};

TEST_F(SimulatedInstall, InstallsAllFourImagesThenFindsTheMachineUpToDate)
{
    ASSERT_TRUE(m_printer.IsInstalled());
    ASSERT_TRUE(StartMachine({}));

    const SProgramRun before = RunInstaller({L"check", Utf8ToWide(m_strQueue)});
    EXPECT_EQ(before.exitCode, static_cast<unsigned long>(kExitOk)) << before.out << before.err;
    EXPECT_EQ(JsonText(ResultOf(before), "outcome"), "install-needed") << before.out;

    const std::wstring trace = OldTraceFile();
    const SProgramRun install = RunInstaller({L"install", Utf8ToWide(m_strQueue), L"--yes", L"--trace", trace});
    ASSERT_TRUE(install.ended);
    EXPECT_EQ(install.exitCode, static_cast<unsigned long>(kExitOk)) << install.out << install.err;
    EXPECT_EQ(JsonText(ResultOf(install), "outcome"), "installed") << install.out;
    EXPECT_EQ(JsonText(ResultOf(install), "current_version"), "V310");
    EXPECT_EQ(ImagesWrittenBy(*m_pMachine), kAllFourImages);
    EXPECT_EQ(RequestsReceived(*m_pMachine, kRequestStartImageUpdate), 1);

    // The trace is a new file: the older run's line is gone, and it tells the same install.
    const std::vector<CJsonLine> lines = TraceLines(trace);
    DeleteFileW(trace.c_str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().Text("program"), L"trv61kz-install");
    int handedOver = 0;
    for (const CJsonLine& line : lines) {
        handedOver += line.Text("op") == L"send-file" && line.Text("ok") == L"true" ? 1 : 0;
    }
    EXPECT_EQ(handedOver, 4);
    const std::wstring told = CJsonLine::Parse(ResultOf(install))->Text("message");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const CJsonLine& line) {
        return line.Text("kind") == L"text" && line.Text("text") == told;
    })) << "the result's message is not in the trace";
    const auto ended = std::find_if(lines.rbegin(), lines.rend(), [](const CJsonLine& line) {
        return line.Text("step") == L"ended";
    });
    ASSERT_NE(ended, lines.rend());
    EXPECT_EQ(ended->Text("outcome"), L"installed");

    const SProgramRun after = RunInstaller({L"check", Utf8ToWide(m_strQueue)});
    EXPECT_EQ(after.exitCode, static_cast<unsigned long>(kExitUpToDate)) << after.out << after.err;
    EXPECT_EQ(JsonText(ResultOf(after), "outcome"), "up-to-date");
    EXPECT_EQ(ImagesWrittenBy(*m_pMachine), kAllFourImages) << "a check writes nothing";
}

struct SFaultRow {
    const char* name;
    std::vector<std::string> faults;
    const char* outcome;  // of the install's result
    const char* failure;  // its failure key
    std::vector<std::string> written;
    // The machine carries out a request it acknowledged late, or not: as on Linux, the install may
    // then also end lost or with the request failed, never reported installed unless it was.
    bool timingDecides = false;
};

void PrintTo(const SFaultRow& row, std::ostream* out)
{
    *out << row.name;
}

class SimulatedInstallFault : public SimulatedInstall, public ::testing::WithParamInterface<SFaultRow> {};

TEST_P(SimulatedInstallFault, TellsWhatTheMachineWrote)
{
    const SFaultRow& row = GetParam();
    ASSERT_TRUE(m_printer.IsInstalled());
    ASSERT_TRUE(StartMachine(row.faults));

    const SProgramRun run = RunInstaller({L"install", Utf8ToWide(m_strQueue), L"--yes"});
    ASSERT_TRUE(run.ended) << run.out;
    const std::string result = ResultOf(run);
    if (row.timingDecides && JsonText(result, "outcome") != row.outcome) {
        const bool lost = JsonText(result, "outcome") == "disconnected";
        const bool requestFailed = JsonText(result, "failure") == "request-failed";
        EXPECT_TRUE(lost || requestFailed) << result;
        EXPECT_EQ(run.exitCode, static_cast<unsigned long>(kExitFailed)) << run.out << run.err;
        EXPECT_FALSE(JsonText(result, "message").empty()) << result;
        return;
    }
    const bool installed = std::string(row.outcome) == "installed";
    EXPECT_EQ(run.exitCode, static_cast<unsigned long>(installed ? kExitOk : kExitFailed)) << run.out << run.err;
    EXPECT_EQ(JsonText(result, "outcome"), row.outcome) << run.out;
    EXPECT_EQ(JsonText(result, "failure"), row.failure) << result;
    EXPECT_EQ(ImagesWrittenBy(*m_pMachine), row.written);
    if (!installed) {
        EXPECT_FALSE(JsonText(result, "message").empty()) << result;
    }
}

const SFaultRow kFaultRows[] = {
    {"NeverBack", {"--never-return-after", "1"}, "disconnected", "none", {}},
    {"ErrorPhaseAtImage2", {"--error-phase", "8", "--error-image", "2"}, "failed", "error-phase",
     {"0 boot program B300"}},
    {"LateAcknowledgeOfTheFirstTransfer", {"--late-ack", "1"}, "installed", "none", kAllFourImages},
    {"LateAcknowledgeDuringTheInstall", {"--late-ack", "40"}, "installed", "none", kAllFourImages, true},
    {"LostInImage2", {"--detach-at-image", "2", "--write-ms", "2000", "--restart-ms", "3000"}, "disconnected", "none",
     {"0 boot program B300"}},
};

INSTANTIATE_TEST_SUITE_P(Machine, SimulatedInstallFault, ::testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
