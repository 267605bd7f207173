// The debug log as its user turns it on: trv61kz-install run in-process on a machine queue of a
// private CUPS scheduler served by the simulated machine, with TRV61KZ_DEBUG naming domains or
// with --verbose. The domains asked for print their events to standard error, no other domain
// does, nothing prints without either, and what the program tells its user stays the same. The
// LAN port, which the terminal front end never uses, is driven through its controller.
#include "cli/installer_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "platform/text.h"
#include "protocol/vesk_lan_one_shot_remote_controller.h"
#include "tests/cli/cli_run.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/locale_variables.h"
#include "tests/support/machine_process.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/thread_locale.h"
#include "tests/trace/captured_standard_error.h"
#include "tests/trace/trace_lines.h"
#include "trace/trace_log.h"

namespace {

constexpr const char* kMachineUri = "usb://KOVALTA/TRV-61KZ?serial=KZ61000001";
const std::set<std::string> kAllDomains = {"usb", "lan", "cups", "service", "flow"};

struct SRun {
    SCliRun cli;
    std::string standardError;  // what reached descriptor 2, where the debug log writes
};

// Each debug log line of the domain that has the text in it; every other line is left out.
std::size_t CountLinesWith(const std::string& standardError, const std::string& domain, const std::string& text)
{
    const std::vector<SDebugLine> lines = DebugLogLinesOf(standardError, domain);
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&text](const SDebugLine& line) {
        return line.line.find(text) != std::string::npos;
    }));
}

class DebugLogTest : public CLocaleVariablesTest {
protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
        unsetenv("TRV61KZ_DEBUG");
        StopTracing();
        ASSERT_TRUE(m_cupsd.IsRunning());
        std::filesystem::create_directories(m_lockDirectory);
    }
    void TearDown() override
    {
        unsetenv("TRV61KZ_DEBUG");
        StopTracing();
        m_machine.reset();
        std::filesystem::remove_all(m_lockDirectory);
        RemoveAccessLockFile(Utf8ToWide(m_name));
        CLocaleVariablesTest::TearDown();
    }

    void StartMachine()
    {
        ASSERT_TRUE(m_cupsd.AddQueue(m_name, kMachineUri));
        m_machine = std::make_unique<CMachineProcess>(std::vector<std::string>{"--name", m_name});
        ASSERT_TRUE(m_machine->IsReady());
    }

    // The program with the debug domains (none: TRV61KZ_DEBUG unset), and the debug log off again
    // afterwards, as at the start of the next program.
    SRun Run(std::vector<std::wstring> arguments, const char* debugDomains)
    {
        arguments.push_back(L"--simulator");
        if (debugDomains != nullptr) {
            setenv("TRV61KZ_DEBUG", debugDomains, 1);
        }
        SCliSettings settings;
        settings.lockDirectory = m_lockDirectory.string();
        SRun run;
        {
            CCapturedStandardError captured;
            run.cli = RunCli(settings, arguments);
            run.standardError = captured.Text();
        }
        unsetenv("TRV61KZ_DEBUG");
        StopTracing();
        return run;
    }

    CPrivateCupsd m_cupsd;
    CThreadLocale m_utf8{"C.UTF-8"};
    const std::string m_name = "trace-debug-" + std::to_string(getpid());
    const std::filesystem::path m_lockDirectory =
        std::filesystem::temp_directory_path() / ("trv-debug-log-test-" + std::to_string(getpid()));
    std::unique_ptr<CMachineProcess> m_machine;
};

enum class Scenario {
    kCheck,             // check of a machine that answers
    kSchedulerStopped,  // list while the scheduler has stopped
};

struct SDebugCase {
    const char* name;
    Scenario scenario;
    const char* debugDomains;  // TRV61KZ_DEBUG; null for --verbose
    // Texts that lines of a domain must have, each in at least one line of that domain.
    std::vector<std::pair<std::string, std::string>> expected;
    std::set<std::string> printed;  // the domains that may print at all
};

void PrintTo(const SDebugCase& c, std::ostream* out)
{
    *out << c.name;
}

class DebugLogDomainTest : public DebugLogTest, public ::testing::WithParamInterface<SDebugCase> {};

TEST_P(DebugLogDomainTest, OnlyTheDomainsAskedForPrintAndTheUserTextsStayTheSame)
{
    const SDebugCase& c = GetParam();
    std::vector<std::wstring> arguments = {L"list"};
    if (c.scenario == Scenario::kCheck) {
        StartMachine();
        arguments = {L"check", Utf8ToWide(m_name)};
    } else {
        m_cupsd.Stop();
    }
    std::vector<std::wstring> debugArguments = arguments;
    if (c.debugDomains == nullptr) {
        debugArguments.push_back(L"--verbose");
    }

    const SRun plain = Run(arguments, nullptr);
    const SRun debug = Run(debugArguments, c.debugDomains);

    EXPECT_TRUE(DebugLogLines(plain.standardError).empty()) << plain.standardError;
    EXPECT_EQ(debug.cli.exitCode, plain.cli.exitCode);
    EXPECT_EQ(debug.cli.out, plain.cli.out);
    EXPECT_EQ(debug.cli.err, plain.cli.err);
    EXPECT_FALSE(plain.cli.out.empty() && plain.cli.err.empty());
    for (const auto& [domain, text] : c.expected) {
        EXPECT_GT(CountLinesWith(debug.standardError, domain, text), 0u)
            << domain << " line with " << text << " in\n" << debug.standardError;
    }
    for (const std::string& domain : kAllDomains) {
        if (!c.printed.contains(domain)) {
            EXPECT_TRUE(DebugLogLinesOf(debug.standardError, domain).empty()) << domain << " in\n"
                                                                              << debug.standardError;
        }
    }
}

const std::vector<std::pair<std::string, std::string>> kUsbLines = {
    {"usb", " usb port port=usb-simulator name=trace-debug-"},
    {"usb", " op=open ok=true"},
    {"usb", " op=vendor-read request=1 length=8 received="}};
const std::vector<std::pair<std::string, std::string>> kServiceLines = {
    {"service", " service service event=connect device=trace-debug-"},
    {"service", " event=thread-start"},
    {"service", " event=connected"},
    {"service", " event=request request=version-text machine=true"},
    {"service", " event=disconnect device=trace-debug-"},
    {"service", " event=thread-end"}};
const std::vector<std::pair<std::string, std::string>> kFlowLines = {
    {"flow", " flow program program=trv61kz-install"},
    {"flow", " flow flow step=confirm"},
    {"flow", " flow text text=\"An installation is needed"}};
// What libcups said when the scheduler's socket did not take the connection.
const std::vector<std::pair<std::string, std::string>> kCupsLines = {
    {"cups", " cups system action=\"httpConnect2 /"}, {"cups", " said="}};

std::vector<std::pair<std::string, std::string>> Joined(
    std::initializer_list<std::vector<std::pair<std::string, std::string>>> parts)
{
    std::vector<std::pair<std::string, std::string>> joined;
    for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

INSTANTIATE_TEST_SUITE_P(
    Domains, DebugLogDomainTest,
    ::testing::Values(
        SDebugCase{"Usb", Scenario::kCheck, "usb", kUsbLines, {"usb"}},
        SDebugCase{"Service", Scenario::kCheck, "service", kServiceLines, {"service"}},
        SDebugCase{"Flow", Scenario::kCheck, "flow", kFlowLines, {"flow"}},
        SDebugCase{"CupsWithTheSchedulerStopped", Scenario::kSchedulerStopped, "cups", kCupsLines, {"cups"}},
        SDebugCase{"CupsWhileNothingFails", Scenario::kCheck, "cups", {}, {}},
        SDebugCase{"TwoDomains", Scenario::kCheck, "service,usb", Joined({kUsbLines, kServiceLines}),
                   {"usb", "service"}},
        SDebugCase{"EveryDomainButTheMachines", Scenario::kCheck, "lan,cups,service,flow",
                   Joined({kServiceLines, kFlowLines}), {"service", "flow"}},
        SDebugCase{"All", Scenario::kCheck, "all", Joined({kUsbLines, kServiceLines, kFlowLines}), kAllDomains},
        SDebugCase{"Verbose", Scenario::kCheck, nullptr, Joined({kUsbLines, kServiceLines, kFlowLines}), kAllDomains},
        SDebugCase{"VerboseWithTheSchedulerStopped", Scenario::kSchedulerStopped, nullptr,
                   Joined({kCupsLines, {{"flow", " flow text text=\"The printing system (CUPS) does not answer"}}}),
                   kAllDomains}),
    [](const ::testing::TestParamInfo<SDebugCase>& info) { return std::string(info.param.name); });

// A TCP port of the loopback address that nothing listens on.
std::uint16_t ClosedLoopbackPort()
{
    CSocket listener = CSocket::CreateTcp();
    SIpv4Endpoint endpoint{0x7F000001, 0};
    if (!listener.Listen(endpoint, 1) || !listener.GetLocalEndpoint(endpoint)) {
        return 0;
    }
    return endpoint.port;
}

// The LAN port opening a machine queue whose host refuses the connection: with the lan domain the
// port's open and what the system said of the connect print; with every other domain neither does.
TEST_F(DebugLogTest, TheLanPortSaysWhatTheSystemSaidOfItsConnection)
{
    const std::uint16_t port = ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(m_cupsd.AddQueue(m_name, "socket://127.0.0.1"));
    const auto open = [this, port](const char* domains) {
        std::string unknown;
        EXPECT_TRUE(SetDebugDomains(domains, unknown));
        CCapturedStandardError captured;
        {
            CVeskLANOneShotRemoteController controller(1000, port, port);
            EXPECT_FALSE(controller.Open(Utf8ToWide(m_name)));
        }
        StopTracing();
        return captured.Text();
    };

    const std::string lan = open("lan");
    EXPECT_EQ(CountLinesWith(lan, "lan", " lan port port=lan-printer name=" + m_name + " op=open ok=false cause=no-device"),
              1u)
        << lan;
    EXPECT_EQ(CountLinesWith(lan, "lan",
                             " lan system action=\"connect 127.0.0.1:" + std::to_string(port) +
                                 "\" said=\"Connection refused\""),
              1u)
        << lan;
    EXPECT_EQ(DebugLogLines(lan).size(), DebugLogLinesOf(lan, "lan").size()) << lan;

    const std::string others = open("usb,cups,service,flow");
    EXPECT_TRUE(DebugLogLines(others).empty()) << others;
    RemoveAccessLockFile(LanAccessLockName("127.0.0.1"));
}

} // namespace
