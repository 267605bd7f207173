// trace show and trace plot on a recorded four-image install, on small traces made here for the cases
// an install rarely shows (an error phase, a restart that never ends, a lost machine, a failed
// hand-over, lines that are no events, a trace cut off half-way), and on files that are no trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/exit_code.h"
#include "platform/named_lock.h"
#include "resources/string_table.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/output_lines.h"
#include "tests/support/locale_variables.h"
#include "tests/support/machine_process.h"
#include "tests/support/spawn_program.h"
#include "trace/json_object.h"
#include "updater/installer_lock.h"

namespace {

namespace fs = std::filesystem;

// Recorded with the simulated machine (--restart-ms 400 --write-ms 600): a whole install of four images.
const fs::path kInstallTrace = fs::path(TRV_TRACE_FIXTURES) / "four-image-install.jsonl";

// The trace's lines, built as the program's recorders build them.
CJsonObject Event(long long time, const char* domain, const char* kind)
{
    CJsonObject event;
    // Times are in microseconds: 1300000 is shown as 1.300 in the timeline.
    event.AddNumber("t", time).AddNumber("thread", 1).AddText("domain", domain).AddText("kind", kind);
    return event;
}

CJsonObject PortEvent(long long time, const char* operation)
{
    // Shared start of the port events; the callers add the fields that belong to their operation.
    return Event(time, "usb", "port").AddText("port", "usb-simulator").AddText("name", "TRV-61KZ").AddText("op", operation);
}

std::string Program()
{
    // The program's name and version in the timeline's first line are of the kind this event
    // carries.
    return Event(0, "flow", "program").AddText("program", "trv61kz-install").AddText("version", "3.1.0.0").Text();
}

std::string Status(long long time, int mode, int phase, int progress)
{
    // Eight hexadecimal digits and the terminating null.
    char state[9];
    // The mode takes bits 28 to 31, the phase 24 to 27 and the progress 16 to 23, so mode 8, phase
    // 6 and progress 100 give \"86640000\". The casts come before the shifts because 8 << 28 does
    // not fit a signed int.
    std::snprintf(state, sizeof state, "%08x",
                  static_cast<unsigned>(mode) << 28 | static_cast<unsigned>(phase) << 24 |
                      static_cast<unsigned>(progress) << 16);
    // The event holds the state twice, as the raw word and split into its fields, so both are
    // derived from the same arguments and cannot disagree.
    return PortEvent(time, "vendor-read")
        .AddNumber("request", 1)
        .AddNumber("length", 8)
        .AddNumber("result", 8)
        .AddText("state", state)
        .AddNumber("mode", mode)
        .AddNumber("phase", phase)
        .AddNumber("progress", progress)
        .Text();
}

std::string FailedStatus(long long time)
{
    // The read itself fails, so there is no state. The timeline counts the machine as away from
    // the first such event on.
    return PortEvent(time, "vendor-read").AddNumber("request", 1).AddNumber("result", -1).AddText("cause", "gone").Text();
}

// The status a port reads when no machine is there to answer.
std::string NoMachineStatus(long long time)
{
    // Here the read succeeds with its 8 bytes, and the state of all ones is what tells that no
    // machine answered. The cases below expect it to count as unanswered, just like a failed read.
    return PortEvent(time, "vendor-read")
        .AddNumber("request", 1)
        .AddNumber("result", 8)
        .AddText("state", "ffffffff")
        .AddNumber("phase", 15)
        .Text();
}

std::string Request(long long time, int request, const char* sent)
{
    // The timeline names a request by its number and the bytes sent: 631 is the start request,
    // while 639 is continue with \"01000000\" and finish with \"00000000\". A case that mixes up
    // the bytes therefore tests another request.
    return PortEvent(time, "vendor-write").AddNumber("request", request).AddText("sent", sent).AddBool("ok", true).Text();
}

std::string HandOver(long long time, long long size, const char* crc32, const char* cause = nullptr)
{
    CJsonObject event = PortEvent(time, "send-file");
    event.AddText("document", "TRV-61KZ Firmware Installer").AddNumber("size", size).AddText("crc32", crc32);
    // A cause makes the hand-over a failed one; without a cause the event is ok and has no
    // \"cause\" key.
    event.AddBool("ok", cause == nullptr);
    if (cause != nullptr) {
        event.AddText("cause", cause);
    }
    return event.Text();
}

std::string Ended(long long time, const char* outcome, const char* failure)
{
    // The step \"ended\" is what gives the timeline its outcome. A trace without this event is
    // reported as ending before the install did.
    return Event(time, "flow", "flow")
        .AddText("step", "ended")
        .AddText("outcome", outcome)
        .AddText("failure", failure)
        .AddText("cause", "none")
        .Text();
}

std::string ShownText(long long time, const char* text)
{
    return Event(time, "flow", "text").AddText("text", text).Text();
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        // The last line gets its line break too, so a joined trace never ends in a line that looks
        // cut off.
        text += line + "\n";
    }
    return text;
}

std::string ReadAll(const fs::path& path)
{
    // Binary mode and no parsing: the tests compare pictures byte for byte and cut a trace at an
    // exact position.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of the table under a heading of the timeline, up to the blank line after it.
std::vector<std::string> TableRows(const std::string& out, const std::string& heading)
{
    // The heading is checked last in the loop, so it is not taken as a row itself, and a blank
    // line counts as the end only once the table has begun. A heading that is not there gives an
    // empty list, which the callers notice by its size.
    std::vector<std::string> rows;
    bool inTable = false;
    for (const std::string& line : Lines(out)) {
        if (inTable && line.empty()) {
            break;
        }
        if (inTable) {
            rows.push_back(line);
        }
        inTable = inTable || line == heading;
    }
    return rows;
}

class TraceCommandTest : public CLocaleVariablesTest {
protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
        // The process id separates test processes that run at the same time.
        m_dir = fs::temp_directory_path() / ("trace-command-test-" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left, since the tests check
        // that certain files do not exist.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        CLocaleVariablesTest::TearDown();
    }

    SCliRun Run(const std::vector<std::wstring>& arguments)
    {
        SCliSettings settings;
        // The lock directory is the test's own folder, the one where the last command test takes
        // the lock.
        settings.lockDirectory = m_dir.string();
        return RunCli(settings, arguments);
    }
    SCliRun Show(const fs::path& trace, bool json = false)
    {
        std::vector<std::wstring> arguments = {L"trace", L"show", trace.wstring()};
        if (json) {
            arguments.push_back(L"--json");
        }
        return Run(arguments);
    }
    SCliRun Plot(const fs::path& trace, const fs::path& picture)
    {
        return Run({L"trace", L"plot", trace.wstring(), picture.wstring()});
    }
    fs::path Write(const std::string& name, const std::string& text)
    {
        const fs::path path = m_dir / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed to a run. A file of the same name is replaced.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The marks of each class in the picture, and its title, as tests/cli/svg_marks.py reads them
    // with an XML parser; empty when the picture is no well-formed SVG.
    std::map<std::string, std::string> SvgMarks(const fs::path& picture)
    {
        const fs::path report = m_dir / "marks.txt";
        // The script's output goes to a file and not through a pipe, so this process can wait for
        // the script to end before it reads anything.
        const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = SpawnProgram({TRV_PYTHON, TRV_SVG_MARKS, picture.string()}, fd);
        ::close(fd);
        int status = -1;
        // The order of the checks matters. A failed start has to be caught first, because waitpid
        // with -1 would wait for any child, and the exit status means something only after a
        // normal exit.
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return {};
        }
        std::map<std::string, std::string> marks;
        for (const std::string& line : Lines(ReadAll(report))) {
            // Splits at the first blank only, so \"title Outcome: installed\" keeps the rest of
            // the title whole. A line without a blank becomes a key with an empty value.
            const std::size_t blank = line.find(' ');
            marks[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        return marks;
    }

    fs::path m_dir;
};

TEST_F(TraceCommandTest, TheTimelineOfAWholeInstallShowsItsFourImagesAndFiveRestarts)
{
    const SCliRun run = Show(kInstallTrace);
    ASSERT_EQ(run.exitCode, kExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    // The number of events belongs to the recorded file, so a new recording needs new values here
    // and in the checks below.
    EXPECT_EQ(Lines(run.out).front(), "Trace " + kInstallTrace.string() + ": trv61kz-install 3.1.0.0, 376 events");

    // The machine wrote each image in about its 600 ms, and was away about its 400 ms restart less
    // the polls that found it still there or already back.
    const std::regex imageRow(R"(  (\d)  (\d+) bytes  CRC-32 ([0-9a-f]{8})  written in 0\.(5[5-9]\d|6[0-4]\d) s)");
    // Number, size and checksum of each image, joined as the match groups are in the loop. The
    // time written is left to the pattern, which takes 0.550 to 0.649 s.
    const std::vector<std::string> expectedImages = {"1 68472 8f16ec67", "2 314269 0e596a1a", "3 14630 d1a83853",
                                                     "4 64982 91ba8236"};
    const std::vector<std::string> images = TableRows(run.out, "Images:");
    // Both lists are indexed by the same counter below, so a different length has to end the test
    // here.
    ASSERT_EQ(images.size(), expectedImages.size()) << run.out;
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(images[i], match, imageRow)) << images[i];
        EXPECT_EQ(match[1].str() + " " + match[2].str() + " " + match[3].str(), expectedImages[i]);
    }
    // Four images need five restarts: one to enter the update, one between each pair of images and
    // one to finish.
    const std::vector<std::string> requests = {"start", "continue", "continue", "continue", "finish"};
    const std::vector<std::string> restarts = TableRows(run.out, "Restarts:");
    ASSERT_EQ(restarts.size(), requests.size()) << run.out;
    for (std::size_t i = 0; i < restarts.size(); ++i) {
        // The pattern takes 0.200 to 0.399 s, which leaves room for the interval between two
        // polls. The row number starts at 1.
        EXPECT_TRUE(std::regex_match(restarts[i], std::regex("  " + std::to_string(i + 1) + "  after the " +
                                                             requests[i] + R"( request  0\.[23]\d\d s without answer)")))
            << restarts[i];
    }
    EXPECT_EQ(Lines(run.out).back(), "Outcome: installed");
    // The trace is a fixed file, so exact times can be expected here.
    EXPECT_NE(run.out.find("    1.531  image 1 handed over: TRV-61KZ Firmware Installer, 68472 bytes, CRC-32 8f16ec67\n"),
              std::string::npos);
    // The second line of a shown text is indented by 11 blanks, the width of the time column and
    // its gap, so it lines up with the first.
    EXPECT_NE(run.out.find("    8.182  shown to the user: Installation has been completed.\n"
                           "           Current version: V310\n"),
              std::string::npos);
}

TEST_F(TraceCommandTest, TheTimelineAsJsonLinesHoldsTheSameImagesAndRestarts)
{
    const SCliRun run = Show(kInstallTrace, true);
    ASSERT_EQ(run.exitCode, kExitOk) << run.err;
    const std::vector<std::string> images = EventLines(run.out, "image");
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(JsonNumber(images[1], "size"), 314269);
    EXPECT_EQ(JsonText(images[1], "crc32"), "0e596a1a");
    for (const std::string& image : images) {
        // Phase 6 is the one in which the image is written, so each of the four ended well and not
        // in the error phase 9.
        EXPECT_EQ(JsonNumber(image, "end_phase"), 6) << image;
        EXPECT_GT(JsonNumber(image, "end_t"), JsonNumber(image, "t")) << image;
    }
    std::vector<std::string> requests;
    for (const std::string& restart : EventLines(run.out, "restart")) {
        requests.push_back(JsonText(restart, "request"));
        // A restart that never ended would have no later answer to compare; in this trace all of
        // them end.
        EXPECT_GT(JsonNumber(restart, "answer_t"), JsonNumber(restart, "t")) << restart;
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"start", "continue", "continue", "continue", "finish"}));
    // The call to at throws when there is no such line, which fails the test instead of reading
    // past the end of the list.
    EXPECT_EQ(JsonText(EventLines(run.out, "outcome").at(0), "outcome"), "installed");
    const std::string result = EventLines(run.out, "result").at(0);
    EXPECT_EQ(JsonText(result, "command"), "trace show");
    EXPECT_EQ(JsonNumber(result, "exit_code"), kExitOk);
    // The result is the last line, so a script can take it as the sign that the output is
    // complete.
    EXPECT_EQ(Lines(run.out).back(), result);
}

TEST_F(TraceCommandTest, ThePictureOfAWholeInstallIsWellFormedWithItsImagesAndRestartsMarked)
{
    const fs::path picture = m_dir / "install.svg";
    const SCliRun run = Plot(kInstallTrace, picture);
    ASSERT_EQ(run.exitCode, kExitOk) << run.err;
    EXPECT_NE(run.out.find("install.svg"), std::string::npos) << run.out;
    const std::map<std::string, std::string> marks = SvgMarks(picture);
    // An empty map means the script found no well-formed SVG. Stopping here prints the picture,
    // where the lookups below would just throw.
    ASSERT_FALSE(marks.empty()) << ReadAll(picture);
    // The counts are compared as text, as the script prints them.
    EXPECT_EQ(marks.at("hand-over"), "4");
    EXPECT_EQ(marks.at("written"), "4");
    EXPECT_EQ(marks.at("restart"), "5");
    EXPECT_EQ(marks.at("lost"), "0");
    EXPECT_EQ(marks.at("unanswered"), "0");
    EXPECT_EQ(marks.at("title"), "Outcome: installed");

    // The same trace draws the same picture, byte for byte.
    const fs::path again = m_dir / "again.svg";
    ASSERT_EQ(Plot(kInstallTrace, again).exitCode, kExitOk);
    EXPECT_EQ(ReadAll(again), ReadAll(picture));
}

TEST_F(TraceCommandTest, AJapanesePictureIsWellFormedToo)
{
    SetLocaleVariables(nullptr, nullptr, "ja_JP.UTF-8");
    const fs::path picture = m_dir / "install.svg";
    ASSERT_EQ(Plot(kInstallTrace, picture).exitCode, kExitOk);
    const std::map<std::string, std::string> marks = SvgMarks(picture);
    ASSERT_FALSE(marks.empty()) << ReadAll(picture);
    // The label is translated, but the outcome's own name stays as it is in the trace.
    EXPECT_EQ(marks.at("title"), "結果：installed");
    EXPECT_EQ(marks.at("hand-over"), "4");
}

TEST_F(TraceCommandTest, ATraceCutOffHalfWayIsReadUpToTheCut)
{
    const std::string whole = ReadAll(kInstallTrace);
    // Into the middle of a line a little past half of the trace, as a killed writer leaves it.
    const std::size_t cut = whole.find('\n', whole.size() / 2) + 40;
    // The cut lies 40 characters past the start of the line break, so the kept text ends with 39
    // characters of the next line and no line break after them.
    const std::string kept = whole.substr(0, cut);
    // Drops the partial line, so the count below covers whole events, the same ones the reader can
    // use.
    const std::string complete = kept.substr(0, kept.rfind('\n'));
    std::size_t handOvers = 0;
    for (std::size_t at = complete.find("\"op\":\"send-file\""); at != std::string::npos;
         at = complete.find("\"op\":\"send-file\"", at + 1)) {
        ++handOvers;
    }
    // Guards the test's own premise: the cut has to fall after the first hand-over and before the
    // last. With none or all four, the row count below would say little about reading up to the
    // cut.
    ASSERT_GT(handOvers, 0u);
    ASSERT_LT(handOvers, 4u);
    const fs::path trace = Write("cut.jsonl", kept);

    const SCliRun run = Show(trace);
    ASSERT_EQ(run.exitCode, kExitOk) << run.err;
    // The partial line is the one that is skipped. The count stands directly under the summary, as
    // the second line.
    EXPECT_EQ(Lines(run.out).at(1), "1 lines skipped: they are no trace events");
    EXPECT_EQ(TableRows(run.out, "Images:").size(), handOvers);
    EXPECT_EQ(Lines(run.out).back(), "Outcome unknown: the trace ends before the install did");

    const fs::path picture = m_dir / "cut.svg";
    ASSERT_EQ(Plot(trace, picture).exitCode, kExitOk);
    // The picture has to agree with the timeline about the hand-overs before the cut.
    EXPECT_EQ(SvgMarks(picture).at("hand-over"), std::to_string(handOvers));
}

// Small traces, one for each case a simulated install seldom shows; every line expected is in the
// timeline as written, and no line unexpected is.
struct STimelineCase {
    const char* name;
    std::vector<std::string> trace;
    std::vector<std::string> expected;
    std::vector<std::string> unexpected;
};

TEST_F(TraceCommandTest, TheTimelineTellsEachCase)
{
    // A line of 200000 characters makes the reader join several pieces; a reader that took each
    // piece for a line would report skipped ones.
    const std::string kLongText(200000, 'x');
    // Times away count from the first read without an answer, not from the request. In the first
    // case the request is at 0.002 s, the first failed read at 0.300 and the answer at 0.600,
    // which makes 0.300 s. In the second the machine still answers at 0.150 after the request at
    // 0.100, is gone from 0.400, and the last event at 2.400 makes 2.000 s. In the third no
    // request came before, so the machine is lost and its row has a dash for a number.
    const STimelineCase cases[] = {
        {"an image that ends in an error phase, and what the user was told",
         {Program(), Status(1000, 0, 0, 0), Request(2000, 631, "00"), FailedStatus(300000), Status(600000, 8, 0, 0),
          HandOver(800000, 1000, "0badf00d"), Status(1000000, 8, 2, 40), Status(1300000, 8, 9, 40),
          Ended(1300001, "failed", "error-phase"), ShownText(1300002, "DATA ERROR")},
         {"    1.300  image 1: error phase 9 after 0.500 s", "    1.300  error: the machine reports error phase 9",
          "    1.300  shown to the user: DATA ERROR", "  1  1000 bytes  CRC-32 0badf00d  error phase 9 after 0.500 s",
          "  1  after the start request  0.300 s without answer",
          "Outcome: failed (failure: error-phase, cause: none)"},
         {}},
        {"a restart that never ends",
         {Program(), Status(1000, 8, 6, 100), Request(100000, 639, "00000000"), Status(150000, 8, 6, 100),
          FailedStatus(400000), FailedStatus(900000), FailedStatus(2400000)},
         {"    0.400  restart 1 after the finish request: the machine does not answer",
          "    2.400  no answer until the trace ends (2.000 s)",
          "  1  after the finish request  no answer until the trace ends (2.000 s)",
          "Outcome unknown: the trace ends before the install did"},
         {}},
        {"a machine lost unasked, seen as a status read of no machine, that comes back",
         {Program(), Status(1000, 0, 0, 0), NoMachineStatus(500000), NoMachineStatus(900000), Status(1700000, 0, 0, 0)},
         {"    0.500  machine lost", "  -  machine lost  1.200 s without answer"},
         {"restart 1", "  1  "}},
        {"a continue request, then a hand-over the machine refused",
         {Program(), Status(1000, 8, 6, 100), Request(2000, 639, "01000000"), FailedStatus(3000),
          Status(503000, 8, 1, 0), HandOver(600000, 2000, "12345678", "refused")},
         {"    0.003  restart 1 after the continue request: the machine does not answer",
          "    0.600  error: send-file (TRV-61KZ) failed: refused", "  1  2000 bytes  CRC-32 12345678  hand-over failed"},
         {}},
        {"a line longer than the reader takes at once, and lines that end in CR LF",
         {Program() + "\r", Status(1000, 0, 0, 0) + "\r", ShownText(2000, kLongText.c_str()) + "\r"},
         {"    0.001  machine in normal mode, phase 0, 0 %", "    0.002  shown to the user: " + kLongText},
         {"lines skipped"}},
        {"lines that are no trace events, in the middle",
         {Program(), Status(1000, 0, 0, 0), "garbage", "{\"t\":", "", R"({"thread":1,"kind":"port"})",
          Status(2000, 0, 1, 0)},
         {"3 lines skipped: they are no trace events", "    0.002  machine in normal mode, phase 1, 0 %"},
         {}},
    };
    // In the last case four odd lines are put in but three are counted: the blank line is passed
    // over silently. An event without its time is counted like plain garbage, although it is valid
    // JSON.
    for (const STimelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so nothing of the case before remains.
        const SCliRun run = Show(Write("case.jsonl", Joined(c.trace)));
        ASSERT_EQ(run.exitCode, kExitOk) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        for (const std::string& expected : c.expected) {
            // An expected text has to equal a whole line, including the blanks in front, so the
            // alignment is checked too.
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << run.out;
        }
        for (const std::string& unexpected : c.unexpected) {
            // An unexpected text may not occur anywhere, even inside a line. That is why \"restart
            // 1\" is enough to rule out both a numbered restart and its heading line.
            EXPECT_EQ(run.out.find(unexpected), std::string::npos) << unexpected << "\n" << run.out;
        }
    }
}

TEST_F(TraceCommandTest, ARestartThatNeverEndsAndALostMachineAreDrawnAsTheirOwnBands)
{
    // Two absences with different meanings: from 0.2 to 0.6 s nothing had been asked for, so the
    // machine is lost; from 0.9 s it is away after the start request and does not come back before
    // the trace ends at 3.0 s.
    const fs::path trace = Write("lost.jsonl", Joined({Program(), Status(1000, 0, 0, 0), FailedStatus(200000),
                                                      Status(600000, 0, 0, 0), Request(700000, 631, "00"),
                                                      FailedStatus(900000), FailedStatus(3000000)}));
    const fs::path picture = m_dir / "lost.svg";
    ASSERT_EQ(Plot(trace, picture).exitCode, kExitOk);
    const std::map<std::string, std::string> marks = SvgMarks(picture);
    ASSERT_FALSE(marks.empty()) << ReadAll(picture);
    EXPECT_EQ(marks.at("lost"), "1");
    EXPECT_EQ(marks.at("restart"), "1");
    // The one restart is counted twice, as a restart and as one without an answer. The lost
    // machine did answer again and is not counted here.
    EXPECT_EQ(marks.at("unanswered"), "1");
    EXPECT_EQ(marks.at("title"), "Outcome unknown: the trace ends before the install did");
}

// Files the commands cannot use: the exit code, the message on the error output, and no picture
// left behind.
struct SFailureCase {
    const char* name;
    std::vector<std::wstring> arguments;  // "DIR" stands for the test's folder
    int exitCode;
    // The message is compared as a beginning, after DIR has been replaced in it as well.
    std::string message;
};

TEST_F(TraceCommandTest, FilesThatCannotBeUsedEndWithAClearMessageAndNoPicture)
{
    Write("not-a-trace.txt", "hello\nworld\n");
    Write("empty.jsonl", "");
    // These are proper trace events, but none comes from a port, so the file gets a message of its
    // own and is not called something other than a trace.
    Write("no-port-events.jsonl",
          Joined({Program(), Event(10, "flow", "flow").AddText("step", "connect").Text(), ShownText(20, "hello")}));
    const std::wstring install = kInstallTrace.wstring();
    // A path that leads nowhere or a wrong file name is a usage error, while a file that is there
    // but cannot serve as a trace is a failure. Scripts can tell the two apart by the exit code.
    const SFailureCase cases[] = {
        {"a missing trace", {L"trace", L"show", L"DIR/missing.jsonl"}, kExitUsage, "The trace DIR/missing.jsonl cannot be read: No such file or directory"},
        {"a folder", {L"trace", L"show", L"DIR"}, kExitFailed, "The trace DIR cannot be read: Is a directory"},
        {"a text file", {L"trace", L"show", L"DIR/not-a-trace.txt"}, kExitFailed, "DIR/not-a-trace.txt is not a trace"},
        {"an empty file", {L"trace", L"plot", L"DIR/empty.jsonl", L"DIR/out.svg"}, kExitFailed, "DIR/empty.jsonl is not a trace"},
        {"a trace of no port", {L"trace", L"plot", L"DIR/no-port-events.jsonl", L"DIR/out.svg"}, kExitFailed,
         "The trace DIR/no-port-events.jsonl holds no port events"},
        {"a picture in a missing folder", {L"trace", L"plot", install, L"DIR/none/out.svg"}, kExitUsage,
         "The picture DIR/none/out.svg cannot be written: No such file or directory"},
        {"a picture not named .svg", {L"trace", L"plot", install, L"DIR/out.png"}, kExitUsage,
         "The picture's file name DIR/out.png does not end in .svg"},
    };
    const std::string dir = m_dir.string();
    const auto expand = [&](std::string text) {
        // The search goes on behind the inserted folder name. Starting again at the same place
        // would find \"DIR\" inside a folder name that contains it and never end.
        for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size())) {
            text.replace(at, 3, dir);
        }
        return text;
    };
    for (const SFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> arguments;
        for (const std::wstring& argument : c.arguments) {
            // Arguments without the placeholder, such as the command words, come through
            // unchanged.
            arguments.push_back(fs::path(expand(fs::path(argument).string())).wstring());
        }
        const SCliRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // All messages belong on the error output, so that a script reading the standard output
        // gets nothing it could take for a timeline.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(expand(c.message), 0), 0u) << run.err;
        // Checked in every case, also where no picture was asked for, so a file left by one case
        // cannot hide in the next.
        EXPECT_FALSE(fs::exists(m_dir / "out.svg"));
        EXPECT_FALSE(fs::exists(m_dir / "out.png"));
    }
}

TEST_F(TraceCommandTest, APictureNamedLikeItsTraceLeavesTheTraceAsItWas)
{
    const std::string original = ReadAll(kInstallTrace);
    // The test works on a copy, so the recorded trace stays whole even if the run does write to
    // its picture path.
    const fs::path trace = Write("install.jsonl", original);
    const SCliRun run = Plot(trace, trace);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_EQ(ReadAll(trace), original);
}

TEST_F(TraceCommandTest, AFailureWithJsonIsTheResultLineOfTheTraceCommand)
{
    const SCliRun run = Show(m_dir / "missing.jsonl", true);
    EXPECT_EQ(run.exitCode, kExitUsage);
    const std::vector<std::string> lines = Lines(run.out);
    // With --json the failure is a single line on the standard output and no timeline events come
    // before it.
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(JsonText(lines[0], "event"), "result");
    EXPECT_EQ(JsonText(lines[0], "command"), "trace show");
    EXPECT_EQ(JsonText(lines[0], "outcome"), "trace-unreadable");
    EXPECT_EQ(JsonNumber(lines[0], "exit_code"), kExitUsage);
}

TEST_F(TraceCommandTest, TheTraceCommandsNeedNeitherTheInstallersLockNorAMachine)
{
    SLockFileFault fault;
    // Taken in the folder that Run passes as the lock directory and held to the end of the test,
    // so a command that asked for the lock would be refused.
    const std::unique_ptr<CNamedLock> other = TakeInstallerLock(fault, m_dir.string());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Show(kInstallTrace).exitCode, kExitOk);
    EXPECT_EQ(Plot(kInstallTrace, m_dir / "install.svg").exitCode, kExitOk);
}

// The printf conversions of a text ("%s"), "%%" left out.
std::vector<std::wstring> Conversions(const std::wstring& text)
{
    // The final '%' in the character class lets \"%%\" match as a pair. Otherwise the second '%'
    // of \"100%%s\" would begin a conversion that is not there.
    static const std::wregex conversion(L"%[-+ #0-9.$]*[a-zA-Z%]");
    std::vector<std::wstring> found;
    for (auto it = std::wsregex_iterator(text.begin(), text.end(), conversion); it != std::wsregex_iterator(); ++it) {
        if (it->str() != L"%%") {
            found.push_back(it->str());
        }
    }
    return found;
}

TEST(TraceTextsTest, EveryTextOfTheTraceCommandsHasBothLanguagesWithTheSamePlaceholders)
{
    // The loop relies on the text ids being consecutive from the first to the last one named here.
    // A text added after the last is not covered until this bound is moved.
    for (int id = kStringTraceSummary; id <= kStringTraceLabelImage; ++id) {
        std::wstring english;
        std::wstring japanese;
        ASSERT_TRUE(LoadString(id, Language::kEnglish, english)) << id;
        ASSERT_TRUE(LoadString(id, Language::kJapanese, japanese)) << id;
        // The order counts as well as the kind, because the same arguments are passed whichever
        // language is chosen.
        EXPECT_EQ(Conversions(english), Conversions(japanese)) << id;
    }
}

} // namespace
