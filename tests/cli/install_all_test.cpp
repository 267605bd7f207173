// The pieces of install --all that hold logic of their own: reading back the JSON lines each
// machine's installer writes, following a machine from them, the exit code of several machines,
// the summary table, the result lines tagged with their queue, and the simulator namespace made
// from a queue's name.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "cli/json_report.h"
#include "cli/machine_run.h"
#include "cli/machines_json_report.h"
#include "cli/machines_text_report.h"
#include "cli/progress_line.h"
#include "cli/summary_table.h"
#include "platform/shared_memory.h"
#include "platform/text.h"
#include "simulation/simulator_block.h"
#include "tests/support/locale_variables.h"
#include "tests/support/thread_locale.h"
#include "trace/json_line.h"
#include "trace/json_object.h"

namespace {

// Packs the fields below a set top bit: phase from bit 24, progress from bit 16, unit from bit 8.
// UpdateMode(5, 1, 40) gives 0x85280100. Nothing is masked, so phase must stay below 128 and the
// other two below 256, or they run into their neighbours.
constexpr std::uint32_t UpdateMode(std::uint32_t phase, std::uint32_t unit, std::uint32_t progress)
{
    return 0x80000000u | phase << 24 | progress << 16 | unit << 8;
}

// Sets the language for the fixed English texts below, such as "up to date", and a UTF-8 locale
// for the thread, since some queue names are not ASCII.
class InstallAllTest : public CLocaleVariablesTest {
protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
    }
    CThreadLocale m_utf8{"C.UTF-8"};
};

TEST_F(InstallAllTest, JsonLineReadsBackWhatTheReportWrites)
{
    // Holds what JSON has to escape: quotes, a backslash, a newline, a tab and a control
    // character, with two wide characters besides. The space after \x01 matters, as the e of "end"
    // would otherwise count as a hex digit.
    const std::wstring text = L"say \"no\"\\ 機体\n\ttab \x01 end";
    // Its "outcome" is written before the outer one of the same name, so a reader that took the
    // first match in the line would return "inner".
    CJsonObject inner;
    inner.AddText("outcome", "inner");
    CJsonObject object;
    object.AddText("event", "result")
        .AddObjects("images", {inner, inner})
        .AddText("message", text)
        .AddNumber("exit_code", -17)
        .AddBool("stop_requested", true)
        .AddNull("image")
        .AddNumbers("error_numbers", {1, 2})
        .AddText("outcome", "failed");
    const std::optional<CJsonLine> line = CJsonLine::Parse(object.Text());
    ASSERT_TRUE(line) << object.Text();
    EXPECT_EQ(line->Text("message"), text);
    EXPECT_EQ(line->Number("exit_code"), -17);
    // Text gives a value that is not a string as its JSON word, so true and null can be read
    // without a method of their own.
    EXPECT_EQ(line->Text("stop_requested"), L"true");
    EXPECT_EQ(line->Text("image"), L"null");
    // A member inside an array is not one of the line's.
    EXPECT_EQ(line->Text("outcome"), L"failed");
    EXPECT_EQ(line->Number("missing", 42), 42);
    // The member exists but is text, and the given default comes back just as it does for a
    // missing one.
    EXPECT_EQ(line->Number("message", 42), 42);

    // Each of these breaks one rule, among them an unclosed object, text after the end, a missing
    // colon, an unknown escape and a trailing comma. A line cut off by a killed installer looks
    // like some of them.
    for (const char* broken : {"", "{", "not json", "{\"a\":}", "{\"a\":\"open}", "{\"a\":1} more", "{\"a\" 1}",
                               "{\"a\":[1,2}", "{\"a\":\"\\q\"}", "{\"a\":1,}"}) {
        EXPECT_FALSE(CJsonLine::Parse(broken)) << broken;
    }
}

// The lines of one install, written by the JSON report as a machine's installer writes them.
std::string InstallerOutput(const SInstallProgress& progress, const FirmwareImage& image)
{
    // Using the real report as the writer ties the two sides together: a member renamed there but
    // not in the reader makes the tests fail.
    std::ostringstream out;
    CJsonReport report(out);
    SMachineCheck check;
    check.outcome = InstallOutcome::kNeedsInstall;
    check.currentVersion = L"V200";
    check.installCount = 4;
    check.images = {{0, false, L"B300", L"B200", ImageAction::kInstall}};
    report.Machine({L"TRV-A", L"USB", check, false});
    report.Progress(progress, &image);
    return out.str();
}

TEST_F(InstallAllTest, MachineRunFollowsTheInstallerLinesInAnyPieces)
{
    // The same image and progress go into the JSON and into FormatProgressLine below, so the two
    // texts can be compared directly.
    FirmwareImage image;
    image.unitId = 1;
    image.isMain = true;
    image.version = L"V300";
    const SInstallProgress progress =
        MakeProgress(InstallStage::kInstalling, InstallStep::kWrite, UpdateMode(5, 1, 40), 4, 4, 3, false);
    // A stream of its own, so that the result line can be compared by itself at the end.
    std::ostringstream resultOut;
    SInstallResult install;
    install.outcome = InstallOutcome::kInstalled;
    install.currentVersion = L"V310";
    // The message contains a newline. It has to be escaped in the JSON, or the reader would take
    // one result for two lines.
    CJsonReport(resultOut).Result({"install", "installed", kExitOk, L"done\nV310", &install});
    const std::string output = InstallerOutput(progress, image) + resultOut.str();

    // Pieces of 7 bytes split lines and characters anywhere.
    SMachineRun run;
    run.queue = L"TRV-A";
    run.state = MachineRunState::kRunning;
    // The pieces start at 0, 7, 14 and so on, and substr shortens the last one. TakeOutput
    // therefore has to keep an unfinished line until the rest arrives.
    for (std::size_t at = 0; at < output.size(); at += 7) {
        const std::string piece = output.substr(at, 7);
        TakeOutput(run, piece);
        // The comparison holds only between the progress line and the result line. Before the
        // first the install has not begun, and after the second the run has a result to show.
        if (run.installing && run.resultLine.empty()) {
            // The machine's line is the one a single install draws.
            EXPECT_EQ(RunStateText(run), FormatProgressLine(progress, &image));
        }
    }
    EXPECT_TRUE(run.installing);
    EXPECT_EQ(run.versionBefore, L"V200");
    // Comes from the result line. The image's own version, V300, differs on purpose, so a mix-up
    // would show.
    EXPECT_EQ(run.versionAfter, L"V310");
    EXPECT_EQ(run.outcome, "installed");
    EXPECT_EQ(run.exitCode, kExitOk);
    EXPECT_EQ(run.message, L"done\nV310");
    // The line is kept without its newline, and otherwise byte for byte as the installer wrote it.
    EXPECT_EQ(run.resultLine + "\n", resultOut.str());
    // The last argument says that a stop was asked for. A result that has already arrived counts
    // for more, so the outcome stays "installed".
    EndRun(run, 0, true);
    EXPECT_EQ(run.outcome, "installed");
    EXPECT_TRUE(IsSuccessful(run));
}

TEST_F(InstallAllTest, InstallerThatEndsWithoutAResultFailsItsMachineOnly)
{
    SMachineRun run;
    run.queue = L"TRV-B";
    run.state = MachineRunState::kRunning;
    // Killed in the middle of its result line.
    TakeOutput(run, "{\"event\":\"progress\",\"stage\":\"installing\",\"step\":1,\"count\":4}\n"
                    "{\"event\":\"result\",\"outcome\":\"installed\"");
    // Copied before EndRun changes the run, so that the same half-finished install can be ended in
    // two ways.
    SMachineRun stopped = run;
    // 128 + 9 = 137 is the shell's way of writing "ended by signal 9". The result line lacks its
    // newline and its closing brace, so it does not count as a result.
    EndRun(run, 128 + 9, false);
    EXPECT_EQ(run.state, MachineRunState::kEnded);
    EXPECT_EQ(run.outcome, "no-result");
    EXPECT_EQ(run.exitCode, kExitFailed);
    // The exit status is the only trace of what ended the installer, so the message has to pass it
    // on.
    EXPECT_NE(run.message.find(L"137"), std::wstring::npos);
    EXPECT_FALSE(IsSuccessful(run));
    // Once its install has begun, a stop does not make that a machine never started.
    EndRun(stopped, 128 + 2, true);
    EXPECT_EQ(stopped.outcome, "no-result");
}

TEST_F(InstallAllTest, InstallerEndedByAStopBeforeItsInstallBeganWasNotStarted)
{
    SMachineRun run;
    run.state = MachineRunState::kRunning;
    // The machine line alone does not count as the start of an install; it takes a progress line,
    // as in the test above.
    TakeOutput(run, "{\"event\":\"machine\",\"current_version\":\"V200\"}\n");
    EndRun(run, 128 + 2, true);
    EXPECT_EQ(run.outcome, "not-started");
    EXPECT_EQ(run.exitCode, kExitFailed);
    // What was read before the stop is kept, so the version can still be shown for a machine that
    // was not touched.
    EXPECT_EQ(run.versionBefore, L"V200");
}

// Makes an ended run directly, without TakeOutput or EndRun. Its versions, message and result line
// stay empty unless the test fills them.
SMachineRun Ended(const char* queue, const char* outcome, int exitCode)
{
    SMachineRun run;
    run.queue = Utf8ToWide(queue);
    run.state = MachineRunState::kEnded;
    run.outcome = outcome;
    run.exitCode = exitCode;
    return run;
}

TEST_F(InstallAllTest, ExitCodeSaysWhetherEveryMachineSucceeded)
{
    struct SCase {
        std::vector<SMachineRun> runs;
        int exitCode;
    };
    SMachineRun notStarted;
    // A machine passed over without a start has to count as a failure, which the last case checks
    // beside a successful one.
    SkipRun(notStarted);
    // One failure decides the whole: up-to-date with no-machine gives kExitFailed and not
    // kExitNoMachine. Without failures, kExitUpToDate needs each machine to be up to date, and a
    // single installed one makes it kExitOk.
    const std::vector<SCase> cases = {
        {{Ended("a", "installed", kExitOk), Ended("b", "installed", kExitOk)}, kExitOk},
        {{Ended("a", "installed", kExitOk), Ended("b", "up-to-date", kExitUpToDate)}, kExitOk},
        {{Ended("a", "up-to-date", kExitUpToDate), Ended("b", "up-to-date", kExitUpToDate)}, kExitUpToDate},
        {{Ended("a", "installed", kExitOk), Ended("b", "failed", kExitFailed)}, kExitFailed},
        {{Ended("a", "up-to-date", kExitUpToDate), Ended("b", "no-machine", kExitNoMachine)}, kExitFailed},
        {{Ended("a", "installed", kExitOk), notStarted}, kExitFailed},
    };
    for (const SCase& entry : cases) {
        // The second run is the one that varies the result, so its outcome names the case. Each
        // row therefore needs at least two runs.
        EXPECT_EQ(ExitCodeOfRuns(entry.runs), entry.exitCode) << entry.runs[1].outcome;
    }
}

TEST_F(InstallAllTest, SummaryTableLinesUpWideCharactersAndMissingVersions)
{
    SMachineRun installed = Ended("TRV-A", "installed", kExitOk);
    installed.versionBefore = L"V200";
    installed.versionAfter = L"V310";
    // The two characters fill four columns on a terminal, so three spaces follow them where TRV-A,
    // five columns wide, gets two.
    SMachineRun upToDate = Ended("機体", "up-to-date", kExitUpToDate);
    // Only the version before is set. For a machine that is up to date the table repeats it under
    // After, while the lost machine gets a dash in both columns.
    upToDate.versionBefore = L"V310";
    SMachineRun lost = Ended("TRV-C", "no-result", kExitFailed);
    EXPECT_EQ(FormatSummaryTable({installed, upToDate, lost}),
              L"Queue  Before  After  Outcome\n"
              L"TRV-A  V200    V310   installed\n"
              L"機体   V310    V310   up to date\n"
              L"TRV-C  -       -      no result\n");
}

// On a terminal the block of machine lines is drawn again in place; elsewhere a line is written
// for each machine whose line changed; a new phase starts a block of its own.
TEST_F(InstallAllTest, MachineLinesAreDrawnInPlaceOnATerminalAndOncePerChangeElsewhere)
{
    SMachineRun a;
    a.queue = L"TRV-A";
    // A longer name shows the padding: TRV-A is filled up to the eight characters of TRV-LONG
    // before the two spaces that part the columns.
    SMachineRun longer;
    longer.queue = L"TRV-LONG";
    std::vector<SMachineRun> runs = {a, longer};
    for (const bool interactive : {true, false}) {
        std::ostringstream out;
        std::ostringstream err;
        CMachinesTextReport report(out, err, interactive);
        // Both rounds share the runs, so the state left by the first one has to be reset before
        // the second begins.
        runs[0].state = runs[1].state = MachineRunState::kWaiting;
        report.Changed(runs);
        // Nothing has changed since the call before, and neither form of the report may write
        // anything.
        report.Changed(runs);
        runs[1].state = MachineRunState::kRunning;
        report.Changed(runs);
        // After this the old block stays on the screen. The next call writes the block in full,
        // even though no state has changed.
        report.EndPhase();
        report.Changed(runs);
        const std::string waiting = "TRV-A     waiting for its turn\n";
        const std::string connecting = "TRV-LONG  connecting to the machine\n";
        const std::string longWaiting = "TRV-LONG  waiting for its turn\n";
        if (interactive) {
            // Returns to the start of the line and erases it to the end, so that a shorter text
            // leaves nothing of a longer one behind.
            const std::string clear = "\r\x1b[K";
            const std::string block = clear + waiting + clear + connecting;
            // Each \x1b[A moves the cursor up one line, so two of them reach the top of the
            // two-line block. The last block has none before it, as it belongs to a new phase.
            EXPECT_EQ(out.str(), clear + waiting + clear + longWaiting + "\x1b[A\x1b[A" + block + block);
        } else {
            // Only TRV-LONG is written after its change, and TRV-A does not appear again until the
            // new phase.
            EXPECT_EQ(out.str(), waiting + longWaiting + connecting + waiting + connecting);
        }
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(InstallAllTest, ResultLinesCarryTheirQueue)
{
    std::ostringstream out;
    CJsonReport(out).Result({"install", "failed", kExitFailed, L"bad", nullptr, FailureCause::kGone});
    // The quotes in the name have to be escaped when the queue is put into the line, or the line
    // could not be parsed again.
    SMachineRun failed = Ended("TRV \"B\"", "failed", kExitFailed);
    TakeOutput(failed, out.str());
    // This run never received a result line, so TaggedResultLine has to make one from the outcome,
    // exit code and message of the run.
    SMachineRun lost = Ended("TRV-C", "no-result", kExitFailed);
    lost.message = L"gone";

    for (const SMachineRun& run : {failed, lost}) {
        const std::string tagged = TaggedResultLine(run);
        EXPECT_TRUE(tagged.starts_with("{\"event\":\"result\",\"queue\":")) << tagged;
        const std::optional<CJsonLine> line = CJsonLine::Parse(tagged);
        ASSERT_TRUE(line) << tagged;
        EXPECT_EQ(line->Text("queue"), run.queue);
        EXPECT_EQ(WideToUtf8(line->Text("outcome")), run.outcome);
        EXPECT_EQ(line->Number("exit_code"), kExitFailed);
    }
    // The run has no field set for the cause here, so it can only come from the installer's own
    // line, whose members must survive the tagging.
    EXPECT_EQ(CJsonLine::Parse(TaggedResultLine(failed))->Text("cause"), L"gone");
}

// Whatever a queue is called, its machine's objects stay in their directory, one per queue, and a
// plain queue name is its namespace as it stands.
TEST(QueueSimulatorNamespace, KeepsEveryQueueInADirectoryEntryOfItsOwn)
{
    EXPECT_EQ(QueueSimulatorNamespace(L"", L"TRV-61KZ"), L"TRV-61KZ");
    EXPECT_EQ(QueueSimulatorNamespace(L"test-1", L"TRV-61KZ"), L"test-1/TRV-61KZ");
    // Chosen to collide or to escape. "a/b" and "a%2Fb" would become one if only the slash were
    // encoded, and the two long names differ only in a last character that plain shortening would
    // drop.
    const std::vector<std::wstring> queues = {L"TRV-61KZ", L"..", L"../../etc/passwd", L"a/b", L"a%2Fb",
                                              L"a",        L".a", L"機体", std::wstring(400, L'x'),
                                              std::wstring(400, L'x') + L"y"};
    // Shared by all queues and both kinds of object, so it also catches a memory block named like
    // another queue's event.
    std::set<std::string> names;
    for (const std::wstring& queue : queues) {
        for (const std::wstring& name :
             {SimulatorMemoryName(QueueSimulatorNamespace(L"ns", queue), queue),
              SimulatorEventNames(QueueSimulatorNamespace(L"ns", queue))[0]}) {
            const std::string object = SharedMemoryObjectName(name);
            // The search starts at 1 to pass over a leading slash. A slash further on would put
            // the object in a subdirectory.
            EXPECT_EQ(object.find('/', 1), std::string::npos) << object;
            // 255 bytes is the usual limit for a file name on Linux, which the names of 400
            // characters would exceed if they were not shortened.
            EXPECT_LE(object.size(), 255U) << object;
            // insert reports false when the name is already in the set, which means that two
            // queues would share one object.
            EXPECT_TRUE(names.insert(object).second) << object;
        }
    }
}

} // namespace
