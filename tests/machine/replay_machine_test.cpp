// The replay of a recorded machine, driven request by request with a hand-moved clock over a small
// hand-written trace: the status timeline after each changing request, a query answered from its
// own recorded answers, the restart it plays, what it does after the recording and where it
// diverges from it; and the traces it refuses.

#include "machine/replay_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/machine_identity.h"
#include "platform/crc32.h"
#include "platform/text.h"
#include "tests/support/fake_clock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Status pairs as a little-endian machine sends them: the state word, then the flags.
constexpr const char* kNormalIdle = "0000000000000000";
constexpr const char* kNormalUnit1 = "0001000000000000";
constexpr const char* kVersionReady = "000000000000000a";  // 10 reply bytes ready
constexpr const char* kUpdateIdle = "0000008000000000";
constexpr const char* kUpdateReady = "0000008100000000";
constexpr const char* kWriting = "0000328200000000";
constexpr const char* kWritten = "0000648600000000";
constexpr const char* kWrittenRunning = "0000648640000000";
constexpr const char* kVersionText = "56323030204232303000";  // "V200 B200" and its zero

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string Port(long long milliseconds, const std::string& members)
{
    return "{\"t\":" + std::to_string(milliseconds * 1000) +
           ",\"thread\":1,\"domain\":\"usb\",\"kind\":\"port\",\"port\":\"usb-simulator\",\"name\":\"TRV\"," + members +
           "}\n";
}

std::string Read(long long milliseconds, int code, const std::string& hex)
{
    return Port(milliseconds, "\"op\":\"vendor-read\",\"request\":" + std::to_string(code) + ",\"length\":64,\"received\":\"" +
                                  hex + "\",\"result\":" + std::to_string(hex.size() / 2));
}

std::string Status(long long milliseconds, const std::string& hex)
{
    return Read(milliseconds, 1, hex);
}

std::string Away(long long milliseconds)
{
    return Port(milliseconds, R"("op":"vendor-read","request":1,"length":8,"received":"","result":-1,"cause":"gone")");
}

std::string Write(long long milliseconds, int code, const std::string& hex)
{
    return Port(milliseconds, "\"op\":\"vendor-write\",\"request\":" + std::to_string(code) + ",\"sent\":\"" + hex +
                                  "\",\"ok\":true");
}

std::string SendFile(long long milliseconds, std::size_t size, const std::string& crc)
{
    return Port(milliseconds, "\"op\":\"send-file\",\"document\":\"TRV\",\"size\":" + std::to_string(size) +
                                  ",\"crc32\":\"" + crc + "\",\"ok\":true");
}

std::string CrcText(const Bytes& bytes)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", Crc32(bytes));
    return text;
}

// The image the recorded installer handed over.
const Bytes kImage(1000, 0x5A);

// One image into unit 0, as the installer recorded it (times in milliseconds): the first segment
// with a version query, the restart after the start request, the image and the finish request.
std::string RecordedInstall()
{
    return "{\"t\":5,\"thread\":1,\"domain\":\"flow\",\"kind\":\"program\",\"program\":\"trv61kz-install\"}\n" +
           Read(0, 2, "01003412") + Status(10, kNormalIdle) +
           Write(20, 257, "") + Status(29, kVersionReady) + Read(30, 3, kVersionText) +
           Status(300, kNormalUnit1) +
           Write(1000, 631, "00") + Away(1300) + Away(1600) + Read(1700, 2, "01003412") + Status(1710, kUpdateIdle) +
           Status(2000, kUpdateReady) +
           SendFile(2100, kImage.size(), CrcText(kImage)) + Status(2400, kWriting) + Status(2700, kWritten) +
           Write(2800, 639, "0000000000000000") + Status(2805, kWrittenRunning) + Status(2860, kWritten);
}

// One replay of a trace, with a log of its own, on the test's clock.
class CReplay {
public:
    explicit CReplay(CFakeClock& clock, const std::string& trace = RecordedInstall()) : m_clock(clock), m_log(clock)
    {
        std::string error;
        std::optional<CReplayTrace> parsed = CReplayTrace::Parse(trace, error);
        EXPECT_TRUE(parsed) << error;
        m_pMachine = std::make_unique<CReplayMachine>(std::move(parsed.value()), "test.jsonl", clock, m_log);
    }

    CReplayMachine* operator->() { return m_pMachine.get(); }
    CReplayMachine& Machine() { return *m_pMachine; }
    void Advance(std::uint32_t milliseconds)
    {
        m_clock.Advance(milliseconds);
        m_pMachine->Update();
    }
    Bytes Status() { return m_pMachine->VendorRead(1, 8); }
    std::vector<MachineEvent> Events(const std::string& kind) const { return m_log.GetEvents(EventOfKind(kind)); }
    // The one diverged event, as "expected | received".
    std::string Divergence() const
    {
        const std::vector<MachineEvent> diverged = Events("diverged");
        if (diverged.size() != 1) {
            return std::to_string(diverged.size()) + " diverged events";
        }
        return *diverged[0].GetText("expected") + " | " + *diverged[0].GetText("received");
    }
    // Into the segment after the start request, at its beginning.
    void FollowStart()
    {
        Status();
        m_pMachine->VendorWrite(631, {0});
        EXPECT_EQ(Events("followed").size(), 1U);
    }
    // Into the segment after the start request, when the machine is ready for the image.
    void WaitForImage()
    {
        FollowStart();
        Advance(1000);
        EXPECT_TRUE(m_pMachine->IsAttached());
    }

private:
    CFakeClock& m_clock;
    CMachineLog m_log;
    std::unique_ptr<CReplayMachine> m_pMachine;
};

class ReplayMachineTest : public ::testing::Test {
protected:
    CFakeClock m_clock;
};

// ---- the timeline

TEST_F(ReplayMachineTest, ReadsAnswerTheStatusRecordedLastByThenOrTheFirst)
{
    CReplay replay(m_clock);
    m_clock.Advance(60000);
    EXPECT_EQ(replay.Status(), FromHex(kNormalIdle)) << "segment 0 begins at the first request, not at the start";
    const struct {
        std::uint32_t at;  // since the first request
        const char* status;
    } cases[] = {
        {9, kNormalIdle},  // before the first recorded status: the first
        {10, kNormalIdle},
        {299, kNormalIdle},  // the status read inside the query belongs to the query only
        {300, kNormalUnit1},
        {900, kNormalUnit1},  // the last one of the segment holds until the next change
    };
    std::uint32_t now = 0;
    for (const auto& c : cases) {
        replay.Advance(c.at - now);
        now = c.at;
        EXPECT_EQ(replay.Status(), FromHex(c.status)) << "at " << c.at << " ms";
    }
    EXPECT_EQ(replay->VendorRead(2, 4), FromHex("01003412")) << "the probe, as recorded";
    EXPECT_EQ(replay->VendorRead(1, 4), FromHex("00010000")) << "no more than asked";
    EXPECT_TRUE(replay.Events("detach").empty());
}

// After the start request the machine restarts as recorded: away until the first read that found
// it there again, then the statuses of the new segment, measured from the request.
TEST_F(ReplayMachineTest, StartRequestIsFollowedByTheRecordedRestart)
{
    CReplay replay(m_clock);
    replay.FollowStart();
    EXPECT_FALSE(replay->IsAttached()) << "the first read after the request found the machine away";
    EXPECT_EQ(replay->MillisecondsToNextChange(), 700U) << "back at the probe read 700 ms after the request";
    const struct {
        std::uint32_t at;  // since the start request
        bool attached;
        const char* status;  // when attached
    } cases[] = {
        {299, false, nullptr}, {650, false, nullptr}, {700, true, kUpdateIdle},
        {1000, true, kUpdateReady}, {5000, true, kUpdateReady},
    };
    std::uint32_t now = 0;
    for (const auto& c : cases) {
        replay.Advance(c.at - now);
        now = c.at;
        ASSERT_EQ(replay->IsAttached(), c.attached) << "at " << c.at << " ms";
        if (c.attached) {
            EXPECT_EQ(replay.Status(), FromHex(c.status)) << "at " << c.at << " ms";
        }
    }
    EXPECT_EQ(replay->MillisecondsToNextChange(), std::nullopt);
    ASSERT_EQ(replay.Events("detach").size(), 1U);
    EXPECT_EQ(replay.Events("detach")[0].GetText("reason"), "as recorded");
    EXPECT_EQ(replay.Events("attach").size(), 1U);
    const MachineEvent followed = replay.Events("followed").at(0);
    EXPECT_EQ(followed.GetText("request"), "vendor-write 631 00");
    EXPECT_EQ(followed.GetNumber("number"), 1);
    EXPECT_EQ(followed.GetNumber("of"), 3);
}

// A version query: the status shows its reply ready as recorded after the write, the fetch returns
// the recorded reply, and then the reads follow the segment again. A query asked more often than
// recorded gets the last recorded one of its code; one never recorded has no reply.
TEST_F(ReplayMachineTest, QueryIsAnsweredFromItsOwnRecordedAnswers)
{
    CReplay replay(m_clock);
    replay.Status();
    replay.Advance(400);
    for (int round = 0; round < 2; ++round) {
        replay->VendorWrite(257, {});
        replay.Advance(2);
        EXPECT_EQ(replay.Status(), FromHex(kVersionReady)) << "round " << round;
        EXPECT_EQ(replay->VendorRead(3, 10), FromHex(kVersionText)) << "round " << round;
        EXPECT_EQ(replay.Status(), FromHex(kNormalUnit1)) << "round " << round << ": back on the segment's timeline";
    }
    replay->VendorWrite(300, {});
    EXPECT_EQ(replay.Status(), FromHex(kNormalUnit1));
    EXPECT_TRUE(replay->VendorRead(3, 10).empty());
    EXPECT_TRUE(replay.Events("followed").empty()) << "queries change nothing";
    EXPECT_TRUE(replay.Events("diverged").empty());
}

// A query whose reply was never fetched holds every read up to the next write, also the ones that
// found the machine gone: the replay goes away with it.
TEST_F(ReplayMachineTest, MachineGoesAwayInTheMiddleOfAQueryAsRecorded)
{
    CReplay replay(m_clock, Read(0, 2, "01003412") + Status(10, kNormalIdle) + Write(20, 707, "") +
                                Status(25, "0000000040000000") + Away(300) + Away(600));
    replay.Status();
    replay.Advance(20);
    replay->VendorWrite(707, {});
    EXPECT_EQ(replay->MillisecondsToNextChange(), 280U);
    replay.Advance(100);
    EXPECT_EQ(replay.Status(), FromHex("0000000040000000"));
    replay.Advance(200);
    EXPECT_FALSE(replay->IsAttached());
    EXPECT_EQ(replay.Events("detach").at(0).GetText("reason"), "as recorded");
}

// ---- the requests that change the machine

// A request that differs from the recorded one is logged with both, and the replay stops there:
// the machine goes away for good and follows nothing any more.
TEST_F(ReplayMachineTest, DivergingStartRequestStopsTheReplay)
{
    CReplay replay(m_clock);
    replay.Status();
    replay->VendorWrite(631, {1});

    EXPECT_EQ(replay.Divergence(), "vendor-write 631 00 | vendor-write 631 01");
    EXPECT_EQ(replay.Events("diverged")[0].GetNumber("number"), 1);
    EXPECT_FALSE(replay->IsAttached());
    EXPECT_EQ(replay.Events("detach").at(0).GetText("reason"), "the replay diverged");
    EXPECT_EQ(replay->MillisecondsToNextChange(), std::nullopt);
    replay.Advance(60000);
    EXPECT_FALSE(replay->IsAttached());
    replay->VendorWrite(631, {0});
    EXPECT_TRUE(replay.Events("followed").empty());
    EXPECT_EQ(replay.Events("diverged").size(), 1U);
}

TEST_F(ReplayMachineTest, HandedOverImagesAreComparedBySizeAndCrc)
{
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("replay-machine-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const auto fileOf = [&](const char* name, const Bytes& bytes) {
        const std::filesystem::path path = directory / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Utf8ToWide(path.string());
    };
    Bytes flipped = kImage;
    flipped[500] ^= 0xFF;
    const Bytes shorter(kImage.begin(), kImage.end() - 1);
    const std::string recorded = "send-file 1000 " + CrcText(kImage) + " | ";
    const std::wstring missing = Utf8ToWide((directory / "missing").string());
    const struct {
        const char* name;
        std::function<bool(CReplayMachine&)> handOver;  // true when the link acknowledges
        std::string divergence;                          // empty when followed
    } cases[] = {
        {"the recorded file", [&](CReplayMachine& m) { return m.ReceiveOutputFile(fileOf("same", kImage)); }, ""},
        {"the recorded stream",
         [&](CReplayMachine& m) {
             m.ReceiveJob(kImage);
             return true;
         },
         ""},
        {"a file with another CRC",
         [&](CReplayMachine& m) { return m.ReceiveOutputFile(fileOf("flipped", flipped)); },
         recorded + "send-file 1000 " + CrcText(flipped)},
        {"a shorter stream",
         [&](CReplayMachine& m) {
             m.ReceiveJob(shorter);
             return false;
         },
         recorded + "send-file 999 " + CrcText(shorter)},
        {"a file that is not there", [&](CReplayMachine& m) { return m.ReceiveOutputFile(missing); },
         recorded + "send-file " + WideToUtf8(missing) + " (not readable)"},
        {"bytes on the bulk pipe",
         [&](CReplayMachine& m) {
             m.BulkOut(kImage.data(), kImage.size());
             return false;
         },
         recorded + "bulk-write 1000 " + CrcText(kImage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CReplay replay(m_clock);
        replay.WaitForImage();
        const bool acknowledged = c.handOver(replay.Machine());
        if (c.divergence.empty()) {
            EXPECT_TRUE(acknowledged);
            EXPECT_EQ(replay.Events("followed").size(), 2U);
            EXPECT_TRUE(replay.Events("diverged").empty());
            replay.Advance(300);
            EXPECT_EQ(replay.Status(), FromHex(kWriting)) << "the segment after the image";
        } else {
            EXPECT_FALSE(acknowledged) << "a diverging file is refused";
            EXPECT_EQ(replay.Divergence(), c.divergence);
            EXPECT_FALSE(replay->IsAttached());
        }
    }
    std::filesystem::remove_all(directory);
}

// After the last recorded request the machine stays as the recording left it; one more changing
// request has nothing to follow.
TEST_F(ReplayMachineTest, AfterTheRecordingTheLastStateHolds)
{
    CReplay replay(m_clock);
    replay.WaitForImage();
    replay->ReceiveJob(kImage);
    replay.Advance(700);
    ASSERT_EQ(replay.Status(), FromHex(kWritten));
    replay->VendorWrite(639, Bytes(8, 0));
    replay.Advance(10);
    EXPECT_EQ(replay.Status(), FromHex(kWrittenRunning));
    for (const std::uint32_t later : {100U, 60000U}) {
        replay.Advance(later);
        EXPECT_TRUE(replay->IsAttached());
        EXPECT_EQ(replay.Status(), FromHex(kWritten)) << later << " ms later";
    }
    EXPECT_EQ(replay.Events("followed").size(), 3U);
    EXPECT_TRUE(replay.Events("diverged").empty());

    replay->VendorWrite(639, Bytes(8, 0));
    EXPECT_EQ(replay.Divergence(), "nothing (the recording ends) | vendor-write 639 0000000000000000");
    EXPECT_EQ(replay.Events("diverged")[0].GetNumber("number"), 4);
}

// A big-endian machine's replies are the recorded wire bytes; the device ID is the recorded one,
// else the identity request 524 returned, else the simulated machine's own.
TEST_F(ReplayMachineTest, RepliesAndDeviceIdAreTheRecordedBytes)
{
    const std::string identity = "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ-REC;";
    std::string identityHex;
    for (const char c : identity + '\0') {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        identityHex += digits;
    }
    const std::string bigEndian = Read(0, 2, "01001234") + Status(5, "8100000000000000");
    const std::string deviceIdEvent = "{\"t\":1,\"thread\":1,\"domain\":\"usb\",\"kind\":\"device-id\","
                                      "\"port\":\"usb\",\"ok\":true,\"id\":\"" + identity + "\"}\n";
    const std::string identityQuery =
        Write(10, 524, "") + Status(15, kNormalIdle) +
        Port(20, "\"op\":\"bulk-read\",\"length\":64,\"received\":\"" + identityHex.substr(0, 20) + "\",\"result\":10") +
        Port(21, "\"op\":\"bulk-read\",\"length\":64,\"received\":\"" + identityHex.substr(20) + "\",\"result\":" +
                     std::to_string(identityHex.size() / 2 - 10));
    const struct {
        const char* name;
        std::string trace;
        std::string deviceId;
    } cases[] = {
        {"recorded device ID", deviceIdEvent + bigEndian, identity},
        {"identity of request 524", bigEndian + identityQuery, identity},
        {"neither", bigEndian, MachineIdentityText("KZ61000001")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CReplay replay(m_clock, c.trace);
        EXPECT_EQ(replay->VendorRead(2, 4), FromHex("01001234"));
        EXPECT_EQ(replay.Status(), FromHex("8100000000000000"));
        EXPECT_EQ(replay->ReadDeviceId(1024), DeviceIdReply(c.deviceId, 1024));
    }
    CReplay replay(m_clock, bigEndian + identityQuery);
    replay->VendorWrite(524, {});
    Bytes received;
    for (Bytes chunk = replay->BulkIn(16); !chunk.empty(); chunk = replay->BulkIn(16)) {
        received.insert(received.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(received, FromHex(identityHex)) << "the identity on the bulk pipe, as recorded";
}

// ---- traces that cannot be replayed

TEST(ReplayTrace, RefusesWhatIsNoReplayableTrace)
{
    const std::string program = "{\"t\":1,\"thread\":1,\"domain\":\"flow\",\"kind\":\"program\"}\n";
    const struct {
        const char* name;
        std::string text;
        const char* error;  // a part of the message
    } cases[] = {
        {"empty", "", "empty"},
        {"only blank lines", "\n  \n", "empty"},
        {"not JSON", program + "vendor-read 1\n", "line 2 is not a JSON object"},
        {"no time", program + R"({"kind":"port","op":"vendor-read"})" "\n", "line 2 is not a trace event"},
        {"cut short", program + Status(2, kNormalIdle).substr(0, 40), "line 2 is not a JSON object"},
        {"reply not in hexadecimal", program + Status(2, "zz"), "line 2: vendor-read with \"received\" not in hexadecimal"},
        {"read without a request", program + Port(2, R"("op":"vendor-read","received":"","result":0)"),
         "line 2: vendor-read without a request number"},
        {"file without its CRC", program + SendFile(2, 10, "12"), "line 2: send-file without a CRC-32"},
        {"no request of the machine", program, "no request in it reached the machine"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(CReplayTrace::Parse(c.text, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(CReplayTrace::Read(L"/nonexistent/trace.jsonl", error));
    EXPECT_EQ(error, "cannot read the trace /nonexistent/trace.jsonl");
}

// The trace is cut at each changing request that reached the machine, in the order of the times:
// failed ones never did.
TEST(ReplayTrace, CutsAtTheChangingRequestsThatReachedTheMachine)
{
    const std::string failedStart = Port(40, R"("op":"vendor-write","request":631,"sent":"00","ok":false,"cause":"gone")");
    // The status line written after the start request, though read before it.
    std::string error;
    const std::optional<CReplayTrace> trace =
        CReplayTrace::Parse(failedStart + RecordedInstall() + Status(999, kNormalIdle), error);
    ASSERT_TRUE(trace) << error;
    const std::vector<ReplayRequest>& requests = trace->GetRequests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(DescribeRequest(requests[0]), "vendor-write 631 00");
    EXPECT_EQ(DescribeRequest(requests[1]), "send-file 1000 " + CrcText(kImage));
    EXPECT_EQ(DescribeRequest(requests[2]), "vendor-write 639 0000000000000000");
    ASSERT_EQ(trace->GetSegments().size(), 4U);
    EXPECT_EQ(*trace->FindAnswer(0, 1, 999), FromHex(kNormalIdle)) << "the late line belongs to segment 0";
    EXPECT_EQ(*trace->FindAnswer(1, 1, 0), FromHex(kUpdateIdle));
    EXPECT_EQ(*trace->FindAnswer(1, 2, 0), FromHex("01003412"));
    EXPECT_EQ(*trace->FindAnswer(2, 2, 0), FromHex("01003412")) << "a code the segment lacks: the one before";
    ASSERT_EQ(trace->GetSegments()[0].queries.size(), 1U);
    EXPECT_EQ(trace->FindQuery(3, 257, 0), &trace->GetSegments()[0].queries[0]) << "any query of the code";
    EXPECT_EQ(trace->FindQuery(0, 258, 0), nullptr);
}

} // namespace
