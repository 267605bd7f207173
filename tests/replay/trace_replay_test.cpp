// Every trace in tests/traces replayed through the whole installer: the simulated machine plays the
// machine's side of the recording, the terminal front end runs against it as a user runs it (for a
// trace taken on the network, the LAN controller's whole install), and the install must take the
// recorded course: no request that changes the machine differs from the recording, the install
// ends as it did, and the same files are handed over. A trace dropped into the folder (one
// recorded on a real machine too) is a case of its own after the next build.
//
// One byte of a recorded reply changed must change the install with it: a version text that reads
// as up to date leaves the machine alone, a status read in error phase ends the install there.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "protocol/remote_request.h"
#include "protocol/state_word.h"
#include "tests/replay/recorded_trace.h"
#include "tests/replay/trace_replay.h"
#include "trace/json_line.h"

namespace {

const std::filesystem::path kTraceFolder = TRV_TRACE_FOLDER;

// The loopback address of the replay of the trace with that index among the committed ones.
std::string LoopbackAddress(std::size_t index)
{
    return "127.0.52." + std::to_string(index % 250 + 1);
}

std::string JoinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The machine's device name (and queue) in every replay of this process.
std::string DeviceName()
{
    return "replay-" + std::to_string(getpid());
}

class CommittedTrace : public ::testing::TestWithParam<std::size_t> {
protected:
    CTraceReplay m_replay{TracesIn(kTraceFolder).at(GetParam()), LoopbackAddress(GetParam())};
};

TEST_P(CommittedTrace, InstallTakesTheRecordedCourse)
{
    const CRecordedTrace& recording = m_replay.Recording();
    ASSERT_FALSE(recording.IsEmpty());
    ASSERT_FALSE(recording.Outcome().empty() && recording.Check().empty()) << "the recording shows no verdict";
    ASSERT_TRUE(m_replay.StartMachine(DeviceName()));

    const CRecordedTrace replayed = m_replay.RunInstaller();
    m_replay.Machine().Stop();

    EXPECT_EQ(JoinedLines(m_replay.Divergences()), "");
    EXPECT_EQ(replayed.Check(), recording.Check());
    EXPECT_EQ(replayed.Outcome(), recording.Outcome());
    EXPECT_EQ(replayed.Failure(), recording.Failure());
    EXPECT_EQ(replayed.HandOvers(), recording.HandOvers());
}

INSTANTIATE_TEST_SUITE_P(Traces, CommittedTrace, ::testing::Range<std::size_t>(0, TracesIn(kTraceFolder).size()),
                         [](const auto& info) {
                             std::string name = TracesIn(kTraceFolder).at(info.param).stem().string();
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// A committed trace with one byte of one reply changed, in the test's own folder.
class ChangedReply : public ::testing::Test {
protected:
    ChangedReply() { std::filesystem::create_directories(m_folder); }
    ~ChangedReply() override { std::filesystem::remove_all(m_folder); }

    using LineTest = std::function<bool(const CJsonLine&)>;

    // Copies the trace into the test's folder, the byte at the index of one received reply
    // changed: in the first line that passes which after the first line that passes after.
    ::testing::AssertionResult ChangeReplyByte(const std::string& trace, const LineTest& after, const LineTest& which,
                                               std::size_t index, const std::string& newByte)
    {
        std::ifstream in(kTraceFolder / trace);
        std::ofstream out(m_folder / trace);
        bool passedAfter = false;
        bool changed = false;
        for (std::string line; std::getline(in, line);) {
            const std::optional<CJsonLine> event = CJsonLine::Parse(line);
            if (!changed && passedAfter && event && which(*event)) {
                const std::string key = "\"received\":\"";
                const std::size_t received = line.find(key);
                const std::size_t at = received + key.size() + 2 * index;
                if (received == std::string::npos || line.size() < at + 2) {
                    return ::testing::AssertionFailure() << "no byte " << index << " in " << line;
                }
                line.replace(at, 2, newByte);
                changed = true;
            }
            passedAfter = passedAfter || (event && after(*event));
            out << line << "\n";
        }
        if (!changed) {
            return ::testing::AssertionFailure() << "no reply to change in " << trace;
        }
        return ::testing::AssertionSuccess();
    }

    // Replays the changed copy through the terminal front end, with no divergence.
    CRecordedTrace Replay(const std::string& trace)
    {
        m_pReplay = std::make_unique<CTraceReplay>(m_folder / trace, std::string());
        if (!m_pReplay->StartMachine(DeviceName())) {
            ADD_FAILURE() << "the replay did not start";
            return CRecordedTrace(std::filesystem::path());
        }
        const CRecordedTrace replayed = m_pReplay->RunInstaller();
        m_pReplay->Machine().Stop();
        EXPECT_EQ(JoinedLines(m_pReplay->Divergences()), "");
        return replayed;
    }

    const std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("trv-changed-reply-" + std::to_string(getpid()));
    std::unique_ptr<CTraceReplay> m_pReplay;
};

// How many requests of the code the machine's log shows.
int RequestsReceived(const CMachineProcess& machine, long long code)
{
    int count = 0;
    for (const std::string& line : machine.Events("request")) {
        count += JsonNumber(line, "code") == code ? 1 : 0;
    }
    return count;
}

bool IsPortOp(const CJsonLine& event, const wchar_t* op, long long request)
{
    return event.Text("kind") == L"port" && event.Text("op") == op && event.Number("request") == request;
}

// The machine's main unit firmware reads "V900" where it read "V200": newer than the program's
// image, so the check finds nothing to install and no start request goes out.
TEST_F(ChangedReply, VersionTextReadAsNewerLeavesTheMachineAlone)
{
    const std::string trace = "usb-simulator-one-image.jsonl";
    // The check asks for the main unit's version text three times: for the version it shows, for
    // the boot program and for the firmware. The reply to the third; its second character is the
    // firmware's major version.
    int versionRequests = 0;
    ASSERT_TRUE(ChangeReplyByte(
        trace,
        [&](const CJsonLine& event) {
            versionRequests += IsPortOp(event, L"vendor-write", kRequestVersionText) ? 1 : 0;
            return versionRequests == 3;
        },
        [](const CJsonLine& event) { return IsPortOp(event, L"vendor-read", kRequestReply); }, 1, "39"));

    const CRecordedTrace replayed = Replay(trace);

    EXPECT_EQ(replayed.Check(), "up-to-date");
    EXPECT_EQ(replayed.RequestCount(kRequestStartImageUpdate), 0);
    EXPECT_EQ(RequestsReceived(m_pReplay->Machine(), kRequestStartImageUpdate), 0);
    EXPECT_TRUE(replayed.HandOvers().empty());
}

// The status read in which the machine reported the second image written shows error phase 8
// instead (the little-endian state word's top byte, mode and phase, 0x88 where it read 0x86): the
// install ends failed at that image, and nothing after it is handed over.
TEST_F(ChangedReply, StatusReadInErrorPhaseEndsTheInstallAtThatImage)
{
    const std::string trace = "usb-simulator-whole-install.jsonl";
    const CRecordedTrace recording(kTraceFolder / trace);
    ASSERT_EQ(recording.HandOvers().size(), 4U);
    int handOvers = 0;
    ASSERT_TRUE(ChangeReplyByte(
        trace,
        [&](const CJsonLine& event) {
            handOvers += event.Text("op") == L"send-file" ? 1 : 0;
            return handOvers == 2;
        },
        [](const CJsonLine& event) {
            return IsPortOp(event, L"vendor-read", kRequestStatus) && event.Number("phase") == kPhaseWritten;
        },
        3, "88"));

    const CRecordedTrace replayed = Replay(trace);

    EXPECT_EQ(replayed.Outcome(), "failed");
    EXPECT_EQ(replayed.Failure(), "error-phase");
    const std::vector<std::string> firstTwo(recording.HandOvers().begin(), recording.HandOvers().begin() + 2);
    EXPECT_EQ(replayed.HandOvers(), firstTwo);
}

} // namespace
