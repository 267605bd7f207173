// trv61kz-install setup run in-process against a private CUPS scheduler, with the machines as
// emulated USB printers (umockdev): the queues it creates, as the scheduler reads them back, the
// queues it leaves alone, --dry-run, a machine this user may not open, and a scheduler that lets
// only root create queues, asked by another user.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/exit_code.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/output_lines.h"
#include "tests/support/emulated_usb_printer.h"
#include "tests/support/file_capabilities_dropped.h"
#include "tests/support/locale_variables.h"
#include "tests/support/machine_process.h"
#include "tests/support/other_user.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/thread_locale.h"

namespace fs = std::filesystem;

namespace {

// The emulated printer reports this serial, and the cases expect it back in the JSON line, in the
// text report and at the end of the device URI.
constexpr const char* kSerial = "K61Z0042";
constexpr const char* kSecondSerial = "K61Z0043";
const std::string kMachineUri = std::string("usb://KOVALTA/TRV-61KZ?serial=") + kSerial;
const std::string kSecondMachineUri = std::string("usb://KOVALTA/TRV-61KZ?serial=") + kSecondSerial;

// Looks a text up by its id instead of its wording, so a reworded string table entry does not
// break a test. LoadString gives wide text, while the streams hold UTF-8.
bool Contains(const std::string& text, int id)
{
    return text.find(WideToUtf8(LoadString(id))) != std::string::npos;
}

// The members are public because the arrange functions of the cases stand outside the class and
// change the printer and the scheduler through a reference to it.
class CliSetupFixture : public CLocaleVariablesTest {
public:
    // The device first: libusb looks for usbfs when the first device opens.
    explicit CliSetupFixture(CupsdPolicy policy = CupsdPolicy::kPermissive) : printer(kSerial), cupsd(policy) {}

    // Members are built in the order they are declared and destroyed in reverse, so moving this
    // below cupsd would start the scheduler before the device exists.
    CEmulatedUsbPrinter printer;
    CPrivateCupsd cupsd;
    // Empty except in the case that denies the node. Being a member, it outlives the arrange
    // function that fills it and still holds during both setup runs.
    std::optional<CFileCapabilitiesDropped> capabilitiesDropped;

protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        // The tests compare English words such as "serial number", so the language must not come
        // from the environment of whoever runs them.
        SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test asks a
        // scheduler that never started.
        ASSERT_TRUE(cupsd.IsRunning());
        // Every user may create lock files there, as in /run/lock.
        fs::create_directories(m_lockDirectory);
        // Set separately because the umask can take bits away when the directory is created. The
        // result is mode 01777, which the restricted test needs when another user runs setup.
        fs::permissions(m_lockDirectory, fs::perms::all | fs::perms::sticky_bit);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a failed SetUp too. remove_all accepts a directory that
        // was never created and then removes nothing.
        fs::remove_all(m_lockDirectory);
        CLocaleVariablesTest::TearDown();
    }

    // Takes the arguments without the command's name. They come by value, so the insertion leaves
    // the caller's list alone and a case can use its own again.
    SCliRun RunSetupCommand(std::vector<std::wstring> arguments = {}, const std::string& ppdPath = TRV_MACHINE_PPD)
    {
        // For example, {--dry-run} becomes {setup, --dry-run}.
        arguments.insert(arguments.begin(), L"setup");
        SCliSettings settings;
        // Keeps the locks of the test apart from those of an installer in real use on the same
        // computer.
        settings.lockDirectory = m_lockDirectory.string();
        settings.ppdPath = ppdPath;
        return RunCli(settings, arguments);
    }

private:
    CThreadLocale m_utf8{"C.UTF-8"};
    // The process id keeps test programs running at the same time out of each other's directory.
    // Tests within one process share the name, so TearDown has to empty it between them.
    const fs::path m_lockDirectory = fs::temp_directory_path() / ("trv-cli-setup-test-" + std::to_string(getpid()));
};

// One row of the table below. The rows fill the fields by position, so a field added or moved here
// has to be added or moved in each row.
struct SSetupCase {
    const char* name;
    // Called at the start of the test body, when SetUp has already found the scheduler running, so
    // it may add queues.
    std::function<void(CliSetupFixture&)> arrange;
    std::vector<std::wstring> arguments;
    int exitCode;
    const char* outcome;
    const char* cause;   // of the result
    const char* access;
    const char* queue;   // the machine's queue
    // What the JSON run reports, which is the first of the two. The text run after it may find a
    // queue that the first one made.
    const char* action;
    int text;            // a text the people's report shows
    bool queueCreated;   // TRV-61KZ exists afterwards, for the machine
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SSetupCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SSetupCase& c, std::ostream* out)
{
    *out << c.name;
}

// Adds the parameter to the fixture by a second base, so that the TEST_F tests can go on using
// CliSetupFixture without one.
class CliSetupTest : public CliSetupFixture, public ::testing::WithParamInterface<SSetupCase> {};

// The same case told to people, then to scripts (the second run finds what the first one did).
TEST_P(CliSetupTest, TheMachineGetsItsQueueOrIsToldWhyNot)
{
    const SSetupCase& c = GetParam();
    c.arrange(*this);
    // The JSON run has to come first: after a text run the queue would exist, and the action would
    // read "present" where the case expects "created".
    std::vector<std::wstring> jsonArguments = c.arguments;
    jsonArguments.push_back(L"--json");
    const SCliRun json = RunSetupCommand(jsonArguments);
    EXPECT_EQ(json.exitCode, c.exitCode) << json.out;
    const std::vector<std::string> result = EventLines(json.out, "result");
    // Fatal because result[0] is read next. It also holds the program to a single result line for
    // each run.
    ASSERT_EQ(result.size(), 1u) << json.out;
    EXPECT_EQ(JsonText(result[0], "command"), "setup");
    EXPECT_EQ(JsonText(result[0], "outcome"), c.outcome) << json.out;
    EXPECT_EQ(JsonText(result[0], "cause"), c.cause) << json.out;
    const std::vector<std::string> machines = EventLines(json.out, "setup");
    // One printer is plugged in, so one setup line is expected, even when the machine cannot be
    // opened.
    ASSERT_EQ(machines.size(), 1u) << json.out;
    EXPECT_EQ(JsonText(machines[0], "serial"), kSerial);
    EXPECT_EQ(JsonText(machines[0], "node"), printer.NodePath());
    EXPECT_EQ(JsonText(machines[0], "device_uri"), kMachineUri);
    EXPECT_EQ(JsonText(machines[0], "access"), c.access);
    EXPECT_EQ(JsonText(machines[0], "queue"), c.queue);
    EXPECT_EQ(JsonText(machines[0], "action"), c.action);

    // Asks the scheduler instead of relying on the program's report. In the dry run and in the
    // "Mill" case no TRV-61KZ may turn up.
    const std::optional<SQueueState> queue = cupsd.GetQueueState("TRV-61KZ");
    // Fatal on a mismatch, since the block below dereferences the optional.
    ASSERT_EQ(queue.has_value(), c.queueCreated);
    if (c.queueCreated) {
        EXPECT_EQ(queue->deviceUri, kMachineUri);
        EXPECT_EQ(queue->makeAndModel, kMachineDriverName);
        // A queue that exists but is stopped or rejects jobs would not print, so both are checked
        // along with the URI and the driver.
        EXPECT_EQ(queue->state, IPP_PSTATE_IDLE);
        EXPECT_TRUE(queue->acceptingJobs);
    }

    // This is a full second run. Where the first one created the queue, this one finds it and must
    // still report the same text.
    const SCliRun text = RunSetupCommand(c.arguments);
    // Both streams are searched together, because a success and a failure need not be told on the
    // same one.
    EXPECT_TRUE(Contains(text.out + text.err, c.text)) << LoadString(c.text) << " in\n" << text.out << text.err;
    const std::string machineLine = "TRV-61KZ, serial number " + std::string(kSerial) + ", at " + printer.NodePath();
    EXPECT_NE(text.out.find(machineLine), std::string::npos) << text.out;
}

// Takes both steps, since mode 0000 alone does not stop root, whose capabilities override file
// permissions.
void DenyTheNode(CliSetupFixture& f)
{
    f.printer.SetNodeMode(0000);
    // Built in place inside the fixture; a local object would give the capabilities back as soon
    // as this function returned.
    f.capabilitiesDropped.emplace();
}

// A queue of another name, which no longer accepts jobs: it must stay as it is.
void AddOwnQueue(CliSetupFixture& f)
{
    ASSERT_TRUE(f.cupsd.AddQueue("Mill", kMachineUri));
    ASSERT_TRUE(f.cupsd.RejectJobs("Mill"));
}

// The last argument turns the name of each case into the end of its test name, as in
// Machines/CliSetupTest.TheMachineGetsItsQueueOrIsToldWhyNot/ADryRun. GoogleTest wants these names
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Machines, CliSetupTest,
    ::testing::Values(
        SSetupCase{"AMachineWithoutAQueue", [](CliSetupFixture&) {}, {}, kExitOk, "ready", "none", "none",
                   "TRV-61KZ", "created", kStringSetupReady, true},
        SSetupCase{"ADryRun", [](CliSetupFixture&) {}, {L"--dry-run"}, kExitOk, "dry-run", "none", "none",
                   "TRV-61KZ", "would-create", kStringSetupDryRun, false},
        SSetupCase{"AMachineWithAQueue", AddOwnQueue, {}, kExitOk, "ready", "none", "none", "Mill", "present",
                   kStringSetupReady, false},
        // Its queue is still made: CUPS's backend reaches the machine whoever the user is.
        SSetupCase{"AMachineTheUserMayNotOpen", DenyTheNode, {}, kExitFailed, "not-ready", "access-denied",
                   "access-denied", "TRV-61KZ", "created", kStringCauseAccessDenied, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliSetupFixture, AMachineWithAQueueKeepsItUnchanged)
{
    AddOwnQueue(*this);
    // Taken after the queue was set to reject jobs, so it shows the state that the setup has to
    // preserve.
    const std::optional<SQueueState> before = cupsd.GetQueueState("Mill");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(RunSetupCommand().exitCode, kExitOk);
    const std::optional<SQueueState> after = cupsd.GetQueueState("Mill");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->deviceUri, before->deviceUri);
    // This is what an attempt to create the queue again or to enable it would change, even with
    // the same URI.
    EXPECT_FALSE(after->acceptingJobs);
}

TEST_F(CliSetupFixture, ASecondMachineGetsAQueueNamedAfterItsSerialAndASecondRunChangesNothing)
{
    // Plugged in before the first run, so that one run has to name two machines of the same model.
    printer.AddOtherPrinter(kSecondSerial, {3, "1-2"});
    const SCliRun first = RunSetupCommand({L"--json"});
    EXPECT_EQ(first.exitCode, kExitOk) << first.out;
    std::vector<std::string> actions;
    for (const std::string& line : EventLines(first.out, "setup")) {
        // Joins queue and action into one word pair per machine, so a single comparison covers the
        // number of machines, their order and what was done for each.
        actions.push_back(JsonText(line, "queue") + " " + JsonText(line, "action"));
    }
    // The first machine takes the plain model name; the second adds its serial, TRV-61KZ plus
    // "-K61Z0043", because the plain name is taken.
    EXPECT_EQ(actions, (std::vector<std::string>{"TRV-61KZ created", "TRV-61KZ-K61Z0043 created"}));
    const std::optional<SQueueState> second = cupsd.GetQueueState("TRV-61KZ-K61Z0043");
    ASSERT_TRUE(second.has_value());
    // Shows that the longer name leads to the second machine and not to the first one again.
    EXPECT_EQ(second->deviceUri, kSecondMachineUri);

    // The program has to recognise both queues now. Without that, a repeated run could add further
    // ones under new names.
    const SCliRun again = RunSetupCommand({L"--json"});
    actions.clear();
    for (const std::string& line : EventLines(again.out, "setup")) {
        actions.push_back(JsonText(line, "queue") + " " + JsonText(line, "action"));
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"TRV-61KZ present", "TRV-61KZ-K61Z0043 present"}));
}

TEST_F(CliSetupFixture, WithoutAMachineNothingIsCreated)
{
    // The scheduler keeps running, so the missing machine alone accounts for the exit code, which
    // differs from kExitFailed.
    printer.Unplug();
    const SCliRun run = RunSetupCommand();
    EXPECT_EQ(run.exitCode, kExitNoMachine);
    EXPECT_TRUE(Contains(run.err, kStringCauseNoDevice)) << run.err;
}

TEST_F(CliSetupFixture, AStoppedSchedulerIsTold)
{
    // Stopped only here because SetUp insists on a running scheduler. The printer stays plugged
    // in.
    cupsd.Stop();
    const SCliRun run = RunSetupCommand({L"--json"});
    EXPECT_EQ(run.exitCode, kExitFailed);
    // at(0) throws when there is no result line, which GoogleTest reports as a failure of this
    // test.
    const std::string result = EventLines(run.out, "result").at(0);
    EXPECT_EQ(JsonText(result, "outcome"), "no-scheduler") << run.out;
    EXPECT_EQ(JsonText(result, "cause"), "scheduler-stopped") << run.out;
    EXPECT_EQ(JsonText(result, "message"), WideToUtf8(LoadString(kStringCauseSchedulerStopped)));
}

TEST_F(CliSetupFixture, AMissingPpdIsToldAndNothingIsCreated)
{
    // Printer and scheduler are as in the successful case and only the path differs, so the
    // outcome can come from nothing but the PPD.
    const SCliRun run = RunSetupCommand({L"--json"}, "/nonexistent/kovalta-trv61kz.ppd");
    EXPECT_EQ(run.exitCode, kExitFailed);
    EXPECT_EQ(JsonText(EventLines(run.out, "result").at(0), "outcome"), "no-ppd") << run.out;
    EXPECT_FALSE(cupsd.GetQueueState("TRV-61KZ").has_value());
}

class CliRestrictedSetupTest : public CliSetupFixture {
public:
    // The policy goes through the constructor because the scheduler is built as a member of the
    // fixture, before SetUp runs.
    CliRestrictedSetupTest() : CliSetupFixture(CupsdPolicy::kRestricted) {}
};

// The scheduler refuses the other user, who is told what rights it takes; nothing is created.
TEST_F(CliRestrictedSetupTest, AUserWithoutTheRightsIsRefusedAndToldWhy)
{
    SOtherUser nobody;
    if (!FindOtherUser(nobody)) {
        GTEST_SKIP() << "only root can run the setup as another user";
    }
    // With the device shared and its node open to all, the other user can reach the machine. The
    // refusal is then the scheduler's alone, and access is expected to be "none".
    printer.ShareWithOtherUsers();
    printer.SetNodeMode(0666);
    int output[2];
    // The callback hands back only a number, so the pipe carries the text that the two runs wrote.
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const int exitCode = RunAsUser(nobody, [&] {
        const SCliRun json = RunSetupCommand({L"--json"});
        const SCliRun text = RunSetupCommand();
        // The newline keeps the text report from running into the last JSON line, so the JSON
        // lines can still be picked out by event.
        const std::string written = json.out + "\n" + text.err;
        // Packs both exit codes into one number, the JSON run's times 16 plus the text run's; 254
        // marks an incomplete write. Reading starts after RunAsUser returns, so the whole text has
        // to fit in the pipe's buffer.
        return write(output[1], written.data(), written.size()) == static_cast<ssize_t>(written.size())
                   ? json.exitCode * 16 + text.exitCode
                   : 254;
    });
    // The read loop ends only when no writer is left, so this process has to close its own copy of
    // the write end first.
    close(output[1]);
    std::string written;
    char chunk[4096];
    // read returns 0 at the end of the text and -1 on an error, and both end the loop. Only the
    // bytes counted are appended, as chunk is not terminated.
    for (ssize_t count; (count = read(output[0], chunk, sizeof chunk)) > 0;) {
        written.append(chunk, static_cast<std::size_t>(count));
    }
    close(output[0]);

    EXPECT_EQ(exitCode, kExitFailed * 16 + kExitFailed) << written;
    const std::vector<std::string> machines = EventLines(written, "setup");
    ASSERT_EQ(machines.size(), 1u) << written;
    EXPECT_EQ(JsonText(machines[0], "access"), "none");
    EXPECT_EQ(JsonText(machines[0], "action"), "not-allowed");
    EXPECT_EQ(JsonText(EventLines(written, "result").at(0), "outcome"), "not-allowed");
    EXPECT_EQ(JsonText(EventLines(written, "result").at(0), "cause"), "none");
    EXPECT_TRUE(Contains(written, kStringSetupNotAllowed)) << written;
    EXPECT_FALSE(cupsd.GetQueueState("TRV-61KZ").has_value());

    // Root, whom the scheduler lets, creates it.
    EXPECT_EQ(RunSetupCommand().exitCode, kExitOk);
    EXPECT_TRUE(cupsd.GetQueueState("TRV-61KZ").has_value());
}

} // namespace
