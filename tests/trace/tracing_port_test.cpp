// The recording port in front of a scripted port: each operation gives one line with the port's
// kind and name, what went in and came out, the result, and the wrapped port's cause when it
// failed; a status read is decoded in the byte order the probe found; a file hand-over carries
// the size and CRC-32 of what the machine was given, read through or found at the source's path.
#include "protocol/tracing_remote_control_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "protocol/failure_cause.h"
#include "protocol/remote_request.h"
#include "trace/json_line.h"
#include "trace/trace_log.h"
#include "tests/support/bytes.h"
#include "tests/support/crc32.h"
#include "tests/support/scripted_port.h"
#include "tests/trace/trace_lines.h"

namespace fs = std::filesystem;

namespace {

// Both replies start with the same two bytes and differ in the last two, where 0x1234 stands low
// byte first (34 12) or high byte first (12 34). That pair is what tells a reader the machine's
// byte order.
const Bytes kProbeLittleEndian = {0x01, 0x00, 0x34, 0x12};
const Bytes kProbeBigEndian = {0x01, 0x00, 0x12, 0x34};
// Update mode, phase 6, 50 % of unit 1, with the flags' low bit set.
constexpr std::uint32_t kState = 0x86320100;
// With just the lowest bit set, the flags read differently in the two orders: 01 00 00 00 from a
// little-endian machine, 00 00 00 01 from a big-endian one. Decoding in the wrong order could not
// give the expected 00000001.
constexpr std::uint32_t kFlags = 0x00000001;
// Must stay above kSourceCrc, which is computed from these bytes during the same file's start-up;
// objects of one file are initialized in the order they are defined.
const Bytes kSourceBytes = Pattern(70000);

// The scripted port, with a cause for its failures, and a hand-over that gives the machine the
// source's path without reading it, as the simulated USB port does.
class CCausingPort final : public IRemoteControlPort {
public:
    CScriptedPort script;
    // Set by a case before its operation and returned unchanged whatever was called last. A
    // failing result does not set it, so a failing case has to set up both the result and the
    // cause.
    FailureCause cause = FailureCause::kNone;
    // Switches SendFile from the scripted answer to the hand-over by path; the other operations
    // still go to the script.
    bool handsOverPath = false;

    bool Open() override { return script.Open(); }
    bool Close() override { return script.Close(); }
    bool IsConnected() override { return script.IsConnected(); }
    bool EnsureConnected() override { return script.EnsureConnected(); }
    bool SendFile(CFile& source, const wchar_t* documentName) override
    {
        // On the path branch the source is not read and success depends on it having a path: an
        // opened disk file succeeds, a file in memory fails. Size and CRC-32 therefore cannot come
        // from bytes read on the way through.
        return handsOverPath ? !source.GetFilePath().empty() : script.SendFile(source, documentName);
    }
    bool VendorWrite(std::uint16_t request, const void* data, int length) override
    {
        return script.VendorWrite(request, data, length);
    }
    int VendorRead(std::uint16_t request, void* buffer, int length) override
    {
        return script.VendorRead(request, buffer, length);
    }
    bool BulkWrite(const void* data, int length) override { return script.BulkWrite(data, length); }
    int BulkRead(void* buffer, int length) override { return script.BulkRead(buffer, length); }
    // EachOperationGivesItsLine expects this exact text as the name member of the line it checks,
    // so the two change together.
    const wchar_t* GetName() override { return L"TRV-61KZ on desk 2"; }
    bool Lock(std::uint32_t timeoutMilliseconds) override { return script.Lock(timeoutMilliseconds); }
    void Unlock() override { script.Unlock(); }
    FailureCause GetLastFailureCause() override { return cause; }
    SendState GetLastSendState() override { return script.GetLastSendState(); }
    bool CancelLastSend() override { return script.CancelLastSend(); }
};

// Gives the form the trace uses for 32-bit values: eight lower-case digits with leading zeros, so
// 0 becomes 00000000. The buffer holds nine characters because swprintf counts the terminating
// null in its limit.
std::wstring Hex8(std::uint32_t value)
{
    wchar_t text[9];
    std::swprintf(text, 9, L"%08x", value);
    return text;
}

// One row of the operations table. The name also becomes the last part of the test's name, so it
// must be unique in the table and made of characters GoogleTest accepts there.
struct SPortCase {
    const char* name;
    // Runs first and gets the wrapped port itself, to prepare answers and the cause; the operation
    // then sees only the recording port in front of it.
    std::function<void(CCausingPort&)> script;
    // The operations; the last one's line is checked.
    std::function<void(IRemoteControlPort&, const fs::path& directory)> operation;
    // Expected values as text, numbers and flags too: a result of -1 is L"-1" and a failure is
    // L"false". Members of the line that are not listed here are not checked.
    std::map<std::string, std::wstring> members;
    // Keys the line must not have at all, whatever their value; this is how a success is shown to
    // carry no cause.
    std::vector<std::string> absent;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages; without it, it would fall back to dumping the struct's bytes.
void PrintTo(const SPortCase& c, std::ostream* out)
{
    *out << c.name;
}

class TracingPortTest : public ::testing::TestWithParam<SPortCase> {
protected:
    void SetUp() override
    {
        fs::create_directories(m_directory);
        std::string error;
        // A failed assertion here ends SetUp and GoogleTest skips the test's body, so no operation
        // runs on a recording port that wraps nothing.
        ASSERT_TRUE(StartTraceFile((m_directory / "trace.jsonl").wstring(), error)) << error;
        m_tracing.Wrap(&m_port, "usb-simulator", TraceDomain::kUsb);
    }
    void TearDown() override
    {
        // The trace is closed before its folder is removed. The folder's name depends only on the
        // process id, so the next case in this process uses the same one and needs it gone.
        StopTracing();
        fs::remove_all(m_directory);
    }

    const fs::path m_directory = fs::temp_directory_path() / ("trv-tracing-port-test-" + std::to_string(getpid()));
    // Declared before m_tracing, which is given a pointer to it: members are destroyed in reverse
    // order, so the wrapped port outlives its wrapper.
    CCausingPort m_port;
    CTracingRemoteControlPort m_tracing;
};

TEST_P(TracingPortTest, EachOperationGivesItsLine)
{
    const SPortCase& c = GetParam();
    c.script(m_port);
    c.operation(m_tracing, m_directory);

    const std::vector<std::string> lines = ReadFileLines(m_directory / "trace.jsonl");
    ASSERT_FALSE(lines.empty());
    // Some cases need an operation before the one they are about: Unlock calls Lock(100) first,
    // which gives a line of its own. Only the last line belongs to the case.
    const std::optional<CJsonLine> line = CJsonLine::Parse(lines.back());
    ASSERT_TRUE(line) << lines.back();
    EXPECT_EQ(line->Text("domain"), L"usb");
    EXPECT_EQ(line->Text("kind"), L"port");
    EXPECT_EQ(line->Text("port"), L"usb-simulator");
    EXPECT_EQ(line->Text("name"), L"TRV-61KZ on desk 2");
    for (const auto& [key, value] : c.members) {
        EXPECT_EQ(line->Text(key), value) << key << " in " << lines.back();
    }
    for (const std::string& key : c.absent) {
        // Searches the raw line for the key with its quotes, so that part of a longer word does
        // not count: "send-state" does not contain "state" in quotes.
        EXPECT_EQ(lines.back().find("\"" + key + "\""), std::string::npos) << key << " in " << lines.back();
    }
}

// For cases that take the scripted port's answers as they come without preparation; their expected
// lines show these to be successes.
void Nothing(CCausingPort&) {}

// A status read after a probe of the byte order given.
std::function<void(IRemoteControlPort&, const fs::path&)> ProbeThenReadStatus()
{
    return [](IRemoteControlPort& port, const fs::path&) {
        // One buffer serves both reads; the 4-byte probe reply is overwritten by the 8-byte
        // status.
        unsigned char reply[8];
        // The probe has to come first: the recording port learns the byte order from this reply
        // and needs it to decode the status that follows.
        port.VendorRead(kRequestByteOrder, reply, 4);
        port.VendorRead(kRequestStatus, reply, 8);
    };
}

// Prepares the probe's reply and the status in the same byte order, as one machine would give
// them. With bigEndian the probe is 01 00 12 34 and the status 86 32 01 00 00 00 00 01.
std::function<void(CCausingPort&)> ScriptMachine(bool bigEndian)
{
    return [bigEndian](CCausingPort& port) {
        port.script.PlayVendorRead(kRequestByteOrder, PortReply::Data(bigEndian ? kProbeBigEndian : kProbeLittleEndian));
        port.script.PlayStatus(kState, kFlags, bigEndian);
    };
}

// Traced from 86320100: the first digit is mode 8, the second phase 6, the byte 32 is 50 in
// decimal for the progress, and the byte 01 is the unit. Both machines share this map because
// decoding must give the same values; only the received bytes differ, and each case adds those.
const std::map<std::string, std::wstring> kDecodedStatus = {
    {"op", L"vendor-read"}, {"request", L"1"},  {"length", L"8"}, {"result", L"8"},   {"state", L"86320100"},
    {"flags", L"00000001"}, {"mode", L"8"},     {"phase", L"6"},  {"unit", L"1"},     {"progress", L"50"}};

std::map<std::string, std::wstring> With(std::map<std::string, std::wstring> members,
                                         const std::map<std::string, std::wstring>& more)
{
    // insert keeps an entry that is already there, so more can add members but not replace one: a
    // key in both maps keeps its first value.
    members.insert(more.begin(), more.end());
    return members;
}

std::function<void(IRemoteControlPort&, const fs::path&)> SendMemoryFile(const wchar_t* documentName)
{
    // Captures only the pointer, so the name must outlive the case; the callers pass string
    // literals, or nullptr for a hand-over without a name.
    return [documentName](IRemoteControlPort& port, const fs::path&) {
        CMemFile source;
        source.Write(kSourceBytes.data(), kSourceBytes.size());
        // Writing leaves the position at the end of the 70000 bytes; without going back, a read
        // through the source would find nothing to send.
        source.SeekToBegin();
        port.SendFile(source, documentName);
    };
}

// Computed by the tests' own CRC-32 function, so the expected value does not come from the code
// under test.
const std::wstring kSourceCrc = Hex8(ReferenceCrc32(kSourceBytes.data(), kSourceBytes.size()));

INSTANTIATE_TEST_SUITE_P(
    Operations, TracingPortTest,
    ::testing::Values(
        SPortCase{"Open", Nothing, [](IRemoteControlPort& port, const fs::path&) { port.Open(); },
                  {{"op", L"open"}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"OpenFailing",
                  [](CCausingPort& port) {
                      port.script.SetOpenResult(false);
                      port.cause = FailureCause::kNoDevice;
                  },
                  [](IRemoteControlPort& port, const fs::path&) { port.Open(); },
                  {{"op", L"open"}, {"ok", L"false"}, {"cause", L"no-device"}}, {}},
        SPortCase{"Close", Nothing, [](IRemoteControlPort& port, const fs::path&) { port.Close(); },
                  {{"op", L"close"}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"IsConnectedWhileClosed", [](CCausingPort& port) { port.cause = FailureCause::kGone; },
                  [](IRemoteControlPort& port, const fs::path&) { port.IsConnected(); },
                  {{"op", L"is-connected"}, {"ok", L"false"}, {"cause", L"gone"}}, {}},
        SPortCase{"EnsureConnected", Nothing,
                  [](IRemoteControlPort& port, const fs::path&) {
                      // Connects the port first, so that EnsureConnected has a connection to find;
                      // this call's line is not the one checked.
                      port.Open();
                      port.EnsureConnected();
                  },
                  {{"op", L"ensure-connected"}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"Lock", Nothing, [](IRemoteControlPort& port, const fs::path&) { port.Lock(250); },
                  {{"op", L"lock"}, {"timeout", L"250"}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"LockHeldElsewhere",
                  [](CCausingPort& port) {
                      port.script.SetLockAvailable(false);
                      port.cause = FailureCause::kBusy;
                  },
                  [](IRemoteControlPort& port, const fs::path&) { port.Lock(10000); },
                  {{"op", L"lock"}, {"timeout", L"10000"}, {"ok", L"false"}, {"cause", L"busy"}}, {}},
        SPortCase{"Unlock", Nothing,
                  [](IRemoteControlPort& port, const fs::path&) {
                      // Unlock returns nothing, so its line must have neither ok nor cause, unlike
                      // the line this Lock gives just before it.
                      port.Lock(100);
                      port.Unlock();
                  },
                  {{"op", L"unlock"}}, {"ok", "cause"}},
        SPortCase{"VendorWrite", Nothing,
                  [](IRemoteControlPort& port, const fs::path&) {
                      // Bytes at both ends of the range show that each one gives two digits,
                      // leading zero included: 0001feff.
                      const unsigned char data[] = {0x00, 0x01, 0xfe, 0xff};
                      port.VendorWrite(kRequestContinueImageUpdate, data, sizeof data);
                  },
                  {{"op", L"vendor-write"}, {"request", L"639"}, {"sent", L"0001feff"}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"VendorWriteWithoutData", Nothing,
                  [](IRemoteControlPort& port, const fs::path&) { port.VendorWrite(257, nullptr, 0); },
                  {{"op", L"vendor-write"}, {"request", L"257"}, {"sent", L""}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"VendorWriteRefused",
                  [](CCausingPort& port) {
                      port.script.PlayVendorWrite(kRequestStartImageUpdate, false);
                      port.cause = FailureCause::kTimedOut;
                  },
                  [](IRemoteControlPort& port, const fs::path&) {
                      const unsigned char unit = 1;
                      port.VendorWrite(kRequestStartImageUpdate, &unit, 1);
                  },
                  {{"op", L"vendor-write"}, {"request", L"631"}, {"sent", L"01"}, {"ok", L"false"},
                   {"cause", L"timed-out"}},
                  {}},
        SPortCase{"VendorReadOfTheProbe", ScriptMachine(false),
                  [](IRemoteControlPort& port, const fs::path&) {
                      unsigned char reply[4];
                      port.VendorRead(kRequestByteOrder, reply, 4);
                  },
                  {{"op", L"vendor-read"}, {"request", L"2"}, {"length", L"4"}, {"received", L"01003412"},
                   {"result", L"4"}},
                  {"cause", "state"}},
        SPortCase{"StatusOfALittleEndianMachine", ScriptMachine(false), ProbeThenReadStatus(),
                  With(kDecodedStatus, {{"received", L"0001328601000000"}}), {"cause"}},
        SPortCase{"StatusOfABigEndianMachine", ScriptMachine(true), ProbeThenReadStatus(),
                  With(kDecodedStatus, {{"received", L"8632010000000001"}}), {"cause"}},
        SPortCase{"ShortStatusIsNotDecoded",
                  [](CCausingPort& port) { port.script.PlayVendorRead(kRequestStatus, PortReply::Data({0x01, 0x02})); },
                  [](IRemoteControlPort& port, const fs::path&) {
                      // The reply has 2 of the 8 bytes asked for. The line must show just those
                      // two, as 0102, and leave out state and flags rather than decode a partial
                      // status.
                      unsigned char reply[8];
                      port.VendorRead(kRequestStatus, reply, 8);
                  },
                  {{"op", L"vendor-read"}, {"received", L"0102"}, {"result", L"2"}}, {"state", "flags", "cause"}},
        SPortCase{"VendorReadFailing",
                  [](CCausingPort& port) {
                      // The failure gives -1, which must not be taken as a byte count: received is
                      // empty, and nothing of the unfilled reply buffer gets into the line.
                      port.script.PlayVendorRead(kRequestStatus, PortReply::Failure());
                      port.cause = FailureCause::kGone;
                  },
                  [](IRemoteControlPort& port, const fs::path&) {
                      unsigned char reply[8];
                      port.VendorRead(kRequestStatus, reply, 8);
                  },
                  {{"op", L"vendor-read"}, {"request", L"1"}, {"received", L""}, {"result", L"-1"}, {"cause", L"gone"}},
                  {"state"}},
        SPortCase{"BulkWrite", Nothing,
                  [](IRemoteControlPort& port, const fs::path&) {
                      const unsigned char data[] = {0xab, 0xcd};
                      port.BulkWrite(data, sizeof data);
                  },
                  {{"op", L"bulk-write"}, {"sent", L"abcd"}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"BulkRead",
                  [](CCausingPort& port) { port.script.PlayBulkRead(PortReply::Data({0x10, 0x20, 0x30})); },
                  [](IRemoteControlPort& port, const fs::path&) {
                      // Length is the 64 bytes asked for, result the 3 that came; only those 3 are
                      // recorded as received.
                      unsigned char buffer[64];
                      port.BulkRead(buffer, sizeof buffer);
                  },
                  {{"op", L"bulk-read"}, {"length", L"64"}, {"received", L"102030"}, {"result", L"3"}}, {"cause"}},
        SPortCase{"BulkReadFailing",
                  [](CCausingPort& port) {
                      port.script.PlayBulkRead(PortReply::Failure());
                      port.cause = FailureCause::kOther;
                  },
                  [](IRemoteControlPort& port, const fs::path&) {
                      unsigned char buffer[16];
                      port.BulkRead(buffer, sizeof buffer);
                  },
                  {{"op", L"bulk-read"}, {"length", L"16"}, {"received", L""}, {"result", L"-1"}, {"cause", L"other"}},
                  {}},
        SPortCase{"SendFileReadThrough", Nothing, SendMemoryFile(L"TRV-61KZ Firmware Installer"),
                  {{"op", L"send-file"}, {"document", L"TRV-61KZ Firmware Installer"}, {"size", L"70000"},
                   {"crc32", kSourceCrc}, {"ok", L"true"}},
                  {"cause"}},
        SPortCase{"SendFileWithoutADocumentName", Nothing, SendMemoryFile(nullptr),
                  {{"op", L"send-file"}, {"document", L"RemoteController"}, {"size", L"70000"}, {"crc32", kSourceCrc}},
                  {}},
        SPortCase{"SendFileByItsPath", [](CCausingPort& port) { port.handsOverPath = true; },
                  [](IRemoteControlPort& port, const fs::path& directory) {
                      const fs::path path = directory / "image.bin";
                      // The stream is a temporary that closes at the end of this statement, so the
                      // whole image is on disk before it is opened below.
                      std::ofstream(path, std::ios::binary)
                          .write(reinterpret_cast<const char*>(kSourceBytes.data()),
                                 static_cast<std::streamsize>(kSourceBytes.size()));
                      CDiskFile source;
                      // This assertion leaves only the lambda: the test is marked as failed, but
                      // its body goes on to check the trace's last line.
                      ASSERT_TRUE(source.Open(path.wstring()));
                      port.SendFile(source, L"TRV-61KZ Firmware Installer");
                  },
                  {{"op", L"send-file"}, {"size", L"70000"}, {"crc32", kSourceCrc}, {"ok", L"true"}}, {"cause"}},
        SPortCase{"SendFileFailing",
                  [](CCausingPort& port) {
                      // The source is a file in memory and has no path, so the hand-over fails
                      // without a byte being read. That is why size 0 and 00000000, the CRC-32 of
                      // no bytes, are expected.
                      port.handsOverPath = true;
                      port.cause = FailureCause::kSchedulerStopped;
                  },
                  SendMemoryFile(L"TRV-61KZ Firmware Installer"),
                  {{"op", L"send-file"}, {"size", L"0"}, {"crc32", L"00000000"}, {"ok", L"false"},
                   {"cause", L"scheduler-stopped"}},
                  {}},
        SPortCase{"SendState", [](CCausingPort& port) { port.script.SetSendState(SendState::kDelivered); },
                  [](IRemoteControlPort& port, const fs::path&) { port.GetLastSendState(); },
                  {{"op", L"send-state"}, {"state", L"delivered"}}, {"ok"}},
        SPortCase{"CancelSend", [](CCausingPort& port) { port.script.SetCancelResult(true); },
                  [](IRemoteControlPort& port, const fs::path&) { port.CancelLastSend(); },
                  {{"op", L"cancel-send"}, {"ok", L"true"}}, {}}),
    [](const ::testing::TestParamInfo<SPortCase>& info) { return std::string(info.param.name); });

// With nothing recorded the port passes every result through, and the probe's byte order is
// still learnt, so that a status read once recording is on decodes in the machine's order.
TEST(TracingPortOffTest, NothingRecordedAndTheResultsPassThrough)
{
    // Another test in the same process may have had a trace open; the first two reads below must
    // run with none.
    StopTracing();
    CCausingPort port;
    ScriptMachine(true)(port);
    CTracingRemoteControlPort tracing;
    tracing.Wrap(&port, "usb", TraceDomain::kUsb);
    unsigned char reply[8] = {};
    EXPECT_EQ(tracing.VendorRead(kRequestByteOrder, reply, 4), 4);
    EXPECT_EQ(tracing.VendorRead(kRequestStatus, reply, 8), 8);
    // The caller gets the machine's bytes unchanged, still in big-endian order; decoding is for
    // the trace line only.
    EXPECT_EQ(Bytes(reply, reply + 8), StatusBytes(kState, kFlags, true));

    const fs::path directory = fs::temp_directory_path() / ("trv-tracing-port-off-" + std::to_string(getpid()));
    fs::create_directories(directory);
    std::string error;
    ASSERT_TRUE(StartTraceFile((directory / "trace.jsonl").wstring(), error)) << error;
    // No second probe is made, so this read can only be decoded with the order learnt while
    // nothing was recorded. Taken as little-endian, the same bytes would give the state 00013286.
    tracing.VendorRead(kRequestStatus, reply, 8);
    StopTracing();
    // Read after the trace is closed and before the folder goes; the lines are then in memory, so
    // the checks below can fail without leaving the folder behind.
    const std::vector<std::string> lines = ReadFileLines(directory / "trace.jsonl");
    fs::remove_all(directory);
    // One line exactly: the probe and the first status read, made before the trace was started,
    // must not turn up in it later.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CJsonLine::Parse(lines[0])->Text("state"), L"86320100");
}

} // namespace
