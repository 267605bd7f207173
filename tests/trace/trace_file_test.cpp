// The trace file as a recorder: made anew with mode 0600 whatever was at its path, every event one
// whole JSON line that reaches the disk while the trace is open, also from several threads.
#include "trace/trace_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/text.h"
#include "trace/json_line.h"
#include "tests/trace/trace_lines.h"

namespace fs = std::filesystem;

namespace {

class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StopTracing();
        fs::create_directories(m_directory);
    }
    void TearDown() override
    {
        StopTracing();
        fs::remove_all(m_directory);
    }

    bool Start(const fs::path& path)
    {
        std::string error;
        const bool started = StartTraceFile(path.wstring(), error);
        EXPECT_TRUE(started) << error;
        return started;
    }

    // The lines on disk now, each parsed; a line that is no JSON object fails the test.
    static std::vector<CJsonLine> ParsedLines(const fs::path& path)
    {
        std::vector<CJsonLine> parsed;
        for (const std::string& line : ReadFileLines(path)) {
            const std::optional<CJsonLine> json = CJsonLine::Parse(line);
            EXPECT_TRUE(json.has_value()) << "not a JSON object: " << line;
            if (json) {
                parsed.push_back(*json);
            }
        }
        return parsed;
    }

    const fs::path m_directory = fs::temp_directory_path() / ("trv-trace-file-test-" + std::to_string(getpid()));
    const fs::path m_trace = m_directory / "trace.jsonl";
    const fs::path m_target = m_directory / "target.txt";
};

void WriteFile(const fs::path& path, const std::string& text, fs::perms mode)
{
    std::ofstream(path) << text;
    fs::permissions(path, mode);
}

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

unsigned ModeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << path << " is no regular file";
    return status.st_mode & 07777;
}

struct SPlantedCase {
    const char* name;
    // What is at the trace's path before the trace starts; target is another file a link may name.
    std::function<void(const fs::path& trace, const fs::path& target)> plant;
};

void PrintTo(const SPlantedCase& c, std::ostream* out)
{
    *out << c.name;
}

class TraceFilePlantedTest : public TraceFileTest, public ::testing::WithParamInterface<SPlantedCase> {};

// Even with no umask to take bits away, only the user may read the trace; an old file's lines and
// permissions are gone, and a link is replaced, not followed, so the file it named is untouched.
TEST_P(TraceFilePlantedTest, TheTraceIsANewFileOnlyTheUserMayRead)
{
    WriteFile(m_target, "the target's own text\n", fs::perms(0644));
    GetParam().plant(m_trace, m_target);
    const mode_t umaskBefore = umask(0);
    const bool started = Start(m_trace);
    umask(umaskBefore);
    ASSERT_TRUE(started);
    TraceUserText(L"first");
    StopTraceFile();

    EXPECT_EQ(ModeOf(m_trace), 0600u);
    const std::vector<CJsonLine> lines = ParsedLines(m_trace);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text("text"), L"first");
    EXPECT_EQ(ReadText(m_target), "the target's own text\n");
    EXPECT_EQ(ModeOf(m_target), 0644u);
}

INSTANTIATE_TEST_SUITE_P(
    AtThePath, TraceFilePlantedTest,
    ::testing::Values(SPlantedCase{"Nothing", [](const fs::path&, const fs::path&) {}},
                      SPlantedCase{"AFileEveryoneMayRead",
                                   [](const fs::path& trace, const fs::path&) {
                                       WriteFile(trace, "{\"old\":1}\nan old line\n", fs::perms(0644));
                                   }},
                      SPlantedCase{"ALinkToAnotherFile",
                                   [](const fs::path& trace, const fs::path& target) {
                                       fs::create_symlink(target, trace);
                                   }},
                      SPlantedCase{"ALinkToNothing",
                                   [](const fs::path& trace, const fs::path& target) {
                                       fs::create_symlink(target.string() + ".missing", trace);
                                   }}),
    [](const ::testing::TestParamInfo<SPlantedCase>& info) { return std::string(info.param.name); });

// The lines on disk once the file holds count of them (the writer thread takes a few milliseconds),
// or as they are after a generous while. Whenever the file is looked at it ends with a whole line.
std::vector<std::string> WaitForLines(const fs::path& path, std::size_t count)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines;
    do {
        EXPECT_TRUE(EndsWithLineEnd(path));
        lines = ReadFileLines(path);
        if (lines.size() >= count) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < giveUp);
    return lines;
}

// Each event reaches the disk as a whole line while the trace is still open; texts that need
// escaping come back as they were.
TEST_F(TraceFileTest, EachEventReachesTheDiskAsAWholeLineWhileTheTraceIsOpen)
{
    ASSERT_TRUE(Start(m_trace));
    const unsigned char bytes[] = {0x00, 0x7f, 0x80, 0xff};
    const std::vector<std::pair<std::function<void()>, std::map<std::string, std::wstring>>> events = {
        {[] { TraceProgramStart("trv61kz-install", L"3.1.0.0"); },
         {{"kind", L"program"}, {"domain", L"flow"}, {"program", L"trv61kz-install"}, {"version", L"3.1.0.0"}}},
        {[&] { CTraceEvent(TraceDomain::kUsb, "port").Hex("sent", bytes, sizeof bytes).Number("result", -1); },
         {{"kind", L"port"}, {"domain", L"usb"}, {"sent", L"007f80ff"}, {"result", L"-1"}}},
        {[] { TraceSystemNote(TraceDomain::kCups, "Create-Job \"Q\"", "line one\nline two\ttab"); },
         {{"kind", L"system"}, {"domain", L"cups"}, {"action", L"Create-Job \"Q\""}, {"said", L"line one\nline two\ttab"}}},
        {[] { TraceUserText(L"ファームウェアを書き込んでいます \\ 50 %"); },
         {{"kind", L"text"}, {"text", L"ファームウェアを書き込んでいます \\ 50 %"}}},
        {[] { CTraceEvent(TraceDomain::kService, "service").Text("event", "connect").Flag("ok", false); },
         {{"kind", L"service"}, {"domain", L"service"}, {"ok", L"false"}}},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].first();
        WaitForLines(m_trace, i + 1);
        const std::vector<CJsonLine> lines = ParsedLines(m_trace);
        ASSERT_EQ(lines.size(), i + 1);
        for (const auto& [key, value] : events[i].second) {
            EXPECT_EQ(lines.back().Text(key), value) << "event " << i << ", " << key;
        }
        EXPECT_GE(lines.back().Number("t"), i == 0 ? 0 : lines[i - 1].Number("t"));
        EXPECT_EQ(lines.back().Number("thread"), lines.front().Number("thread"));
    }
}

// Threads recording at once never mix their lines: every line parses, each thread has a number of
// its own, and each thread's events stay in their order.
TEST_F(TraceFileTest, LinesOfThreadsRecordingAtOnceStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kEvents = 300;
    const std::string padding(3000, 'x');
    ASSERT_TRUE(Start(m_trace));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kEvents; ++i) {
                CTraceEvent(TraceDomain::kFlow, "flow").Number("writer", t).Number("n", i).Text("padding", padding);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    StopTraceFile();
    const std::vector<CJsonLine> lines = ParsedLines(m_trace);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEvents));
    std::map<long long, long long> threadOfWriter;
    std::map<long long, long long> nextOfWriter;
    for (const CJsonLine& line : lines) {
        const long long writer = line.Number("writer");
        const auto [entry, first] = threadOfWriter.emplace(writer, line.Number("thread"));
        EXPECT_EQ(entry->second, line.Number("thread"));
        EXPECT_EQ(line.Number("n"), nextOfWriter[writer]++);
        EXPECT_EQ(line.Text("padding").size(), padding.size());
    }
    std::set<long long> threadNumbers;
    for (const auto& [writer, thread] : threadOfWriter) {
        threadNumbers.insert(thread);
    }
    EXPECT_EQ(threadNumbers.size(), static_cast<std::size_t>(kThreads));
}

// A trace that cannot be created says why and records nothing.
// A machine's installer started by install --all records beside the trace, its queue's name
// escaped so that no name leaves the trace's folder.
TEST(TraceFileOfPartTest, ThePartsNameGoesBeforeTheExtensionEscaped)
{
    const struct {
        std::wstring traceFile;
        std::wstring part;
        std::wstring expected;
    } cases[] = {
        {L"trace.jsonl", L"TRV-61KZ", L"trace.TRV-61KZ.jsonl"},
        {L"/tmp/run.1/trace.jsonl", L"TRV-61KZ", L"/tmp/run.1/trace.TRV-61KZ.jsonl"},
        {L"/tmp/run.1/trace", L"TRV-61KZ", L"/tmp/run.1/trace.TRV-61KZ"},
        {L"trace.jsonl", L"../../etc/x", L"trace.%2E.%2F..%2Fetc%2Fx.jsonl"},
        {L"C:\\traces\\trace.jsonl", L"a\\b", L"C:\\traces\\trace.a%5Cb.jsonl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TraceFileOfPart(c.traceFile, c.part), c.expected) << WideToUtf8(c.traceFile);
    }
}

TEST_F(TraceFileTest, ATraceThatCannotBeCreatedSaysWhyAndRecordsNothing)
{
    std::string error;
    EXPECT_FALSE(StartTraceFile((m_directory / "missing" / "trace.jsonl").wstring(), error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(IsTraceFileOpen());
    EXPECT_FALSE(IsTraced(TraceDomain::kUsb));
}

} // namespace
