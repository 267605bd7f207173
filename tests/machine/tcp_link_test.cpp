// The machine's TCP end in the same process, driven by a raw peer over loopback: the frames and
// streams it takes, what it answers, restarts, and the faults it plays.

#include "machine/tcp_link.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "machine/machine_model.h"
#include "tests/machine/lan_test_client.h"
#include "tests/machine/test_images.h"

namespace {

constexpr std::uint32_t kEventTimeout = 3000;
constexpr std::uint32_t kUpdateReady0 = 0x81000000;  // update mode, phase 1, unit 0
// The phase digit that the update test takes out with (State() >> 24) & 0x0F is 6 here, against 1
// in kUpdateReady0.
constexpr std::uint32_t kImageWritten0 = 0x86640000;

// Needs four readable bytes, lowest first. They are promoted to int, so a last byte of 0x80 or
// more lands in the sign bit and the cast brings the unsigned value back: 00 00 00 81 gives
// 0x81000000.
std::uint32_t Little32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
}

// The strings are captured by copy, so the predicate stays valid after the temporaries of the call
// are gone.
CMachineLog::Predicate PortEvent(const std::string& kind, const std::string& port)
{
    return [kind, port](const MachineEvent& event) { return event.kind == kind && event.GetText("port") == port; };
}

// Holds one machine at a time: the model, the runner that drives it and the link that serves it
// over TCP. The log and the clock outlive a machine, so a test that starts several finds the
// events of them all in one log.
class TcpLinkTest : public ::testing::Test {
protected:
    TcpLinkTest()
    {
        // Short times keep the tests quick. A test that must look at the machine during a restart
        // or a write sets a longer time before StartMachine hands the scenario over.
        m_scenario.restartMilliseconds = 50;
        m_scenario.writeMilliseconds = 50;
        m_scenario.returnInPhase1 = true;
    }
    ~TcpLinkTest() override { StopMachine(); }

    // A machine of the scenario on the address, with ports the system chooses.
    void StartMachine(const std::string& address)
    {
        // The old link and runner must go before m_pModel is assigned below, which would otherwise
        // destroy a model they still refer to.
        StopMachine();
        m_pModel = std::make_unique<CMachineModel>(m_scenario, m_clock, m_log);
        m_pRunner = std::make_unique<CMachineRunner>(*m_pModel);
        m_pLink = std::make_unique<CTcpLink>(*m_pRunner, m_scenario, m_log, address, 0, 0);
        std::string error;
        // A failed ASSERT leaves this function but not the test, which is why the tests wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m_pLink->Start(error)) << error;
        // Port 0 was asked for, so the ports in use are known from this event alone. The last one
        // is taken because earlier machines of the same test left theirs in the log.
        const MachineEvent ready = Events("ready").back();
        ASSERT_TRUE(ResolveIpv4(*ready.GetText("address"), 0, m_control));
        m_data = m_control;
        m_control.port = static_cast<std::uint16_t>(*ready.GetNumber("controlPort"));
        m_data.port = static_cast<std::uint16_t>(*ready.GetNumber("dataPort"));
        ASSERT_NE(m_control.port, 0);
        ASSERT_NE(m_data.port, 0);
    }
    void StopMachine()
    {
        // The reverse of the order of construction: the link uses the runner and the runner uses
        // the model. Resetting an empty pointer does nothing, so this may run before the first
        // start and more than once.
        m_pLink.reset();
        m_pRunner.reset();
        m_pModel.reset();
    }

    // One request on a connection of its own, as the LAN port makes one outside a held lock.
    std::vector<std::uint8_t> Request(const std::vector<std::uint8_t>& payload)
    {
        CLanTestClient client(m_control);
        std::vector<std::uint8_t> reply = client.Exchange(payload);
        client.CloseOrderly();
        return reply;
    }
    // Reads the eight status bytes and returns the first four as the state. A full reply is 16
    // bytes: 3 of frame header, 4 of vendor header, 8 of data and the checksum. Anything else,
    // such as no reply during a restart, gives 0xFFFFFFFF, which matches no state the tests wait
    // for.
    std::uint32_t State()
    {
        const std::vector<std::uint8_t> reply = Request(VendorReadPayload(1, 8));
        return reply.size() == 16 ? Little32(reply.data() + kLanFrameHeaderSize + kLanVendorHeaderSize) : 0xFFFFFFFF;
    }
    // Polls up to 300 times with 10 ms between, about 3 seconds plus the requests themselves. A
    // refused connection just counts as a miss, so this also waits out a restart. Each served poll
    // adds its own connection and request events to the log, which matters to a test that counts
    // them.
    bool WaitForState(std::uint32_t state)
    {
        for (int i = 0; i < 300; ++i) {
            if (State() == state) {
                return true;
            }
            m_clock.Sleep(10);
        }
        return false;
    }
    // A whole job on the data port; the machine has taken it when this returns.
    void SendJob(const std::vector<std::uint8_t>& job)
    {
        CLanTestClient client(m_data);
        ASSERT_TRUE(client.IsConnected());
        ASSERT_TRUE(client.Send(job));
        // The close is what ends the job, as the stream carries no length. An empty job therefore
        // still connects and closes.
        client.CloseOrderly();
    }
    // The event, waited for, that came at or after position from.
    std::optional<MachineEvent> WaitForEvent(const CMachineLog::Predicate& predicate, std::size_t from = 0)
    {
        const long at = m_log.WaitFor(predicate, kEventTimeout, from);
        // A negative position means the wait ran out; otherwise it is an index into the list of
        // all events, not into those that match.
        return at < 0 ? std::nullopt : std::optional(m_log.GetEvents()[static_cast<std::size_t>(at)]);
    }
    std::vector<MachineEvent> Events(const std::string& kind) { return m_log.GetEvents(EventOfKind(kind)); }
    // Taken before a step and passed as from, this keeps WaitForEvent from finding an older event
    // of the same kind.
    std::size_t EventCount() { return m_log.GetEvents().size(); }

    MachineScenario m_scenario;
    CSystemClock m_clock;
    // Built from m_clock, so it must stay declared after it. The machine's pointers come later
    // still and are therefore destroyed first.
    CMachineLog m_log{m_clock};
    std::unique_ptr<CMachineModel> m_pModel;
    std::unique_ptr<CMachineRunner> m_pRunner;
    std::unique_ptr<CTcpLink> m_pLink;
    SIpv4Endpoint m_control;
    SIpv4Endpoint m_data;
};

TEST_F(TcpLinkTest, VendorRequestsAreAnsweredFromTheModelByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.1"));
    CLanTestClient client(m_control);
    ASSERT_TRUE(client.IsConnected());
    // An unknown request: done as far as the link goes; the model keeps its data and sets the
    // failed flag, which the status read shows.
    EXPECT_EQ(client.Exchange(VendorWritePayload(0x3FF, {1, 2, 3})), BuildLanFrame({0, 0x03, 0xFF, 0}));
    // The status read exactly as the LAN port frames it, read with a single receive.
    ASSERT_TRUE(client.Send({0x03, 0x00, 0x06, 0x00, 0x00, 0x01, 0x01, 0x00, 0x08, 0xEC}));
    // Traced: 00 0C announces 12 payload bytes, which are 00 00 01 00 (kind, code, status) and 8
    // of data. State is 0, and the failed flag shows in the 0x10 of the second word. The checksum
    // brings the sum of the frame to 0xFF: 03 + 0C + 01 + 10 is 20, and 20 + DF is FF.
    EXPECT_EQ(client.ReceiveOnce(), (std::vector<std::uint8_t>{0x03, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                                               0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xDF}));
    // The most data a reply frame holds may be asked for; the model gives what it has.
    const std::vector<std::uint8_t> info = client.Exchange(VendorReadPayload(256, kLanMaxVendorData));
    // The reply is as long as the data there is; it is not padded to the 1016 bytes asked for.
    EXPECT_EQ(info.size(), kLanVendorFrameOverhead + kInfoBlockSize);
    client.CloseOrderly();

    const std::vector<MachineEvent> requests = Events("request");
    // An ASSERT, because the elements are indexed below. The unknown request counts too: it
    // reached the model like the others.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].GetNumber("code"), 0x3FF);
    EXPECT_EQ(requests[0].GetText("direction"), "write");
    EXPECT_EQ(requests[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(requests[1].GetNumber("code"), 1);
    EXPECT_EQ(requests[2].GetNumber("code"), 256);
    // The machine notices the close in its own time, so the event has to be waited for.
    const auto end = WaitForEvent(EventOfKind("lan-disconnect"));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->GetText("end"), "orderly");
    // Three requests went over one connection, so an answer does not end it.
    EXPECT_EQ(Events("lan-connect").size(), 1u);
}

TEST_F(TcpLinkTest, ConnectionsAtTheSameTimeAreEachServed)
{
    ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.2"));
    std::vector<std::unique_ptr<CLanTestClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<CLanTestClient>(m_control));
        ASSERT_TRUE(clients.back()->IsConnected());
    }
    // The clients stay open and take turns. A link that served one connection until its end would
    // leave the second client without an answer in the first round.
    for (int round = 0; round < 2; ++round) {
        for (auto& client : clients) {
            // The reply repeats the code with its high byte first, 00 02, then gives status 0 and
            // the four data bytes.
            EXPECT_EQ(client->Exchange(VendorReadPayload(2, 4)), BuildLanFrame({0, 0, 2, 0, 1, 0, 0x34, 0x12}));
        }
    }
    for (auto& client : clients) {
        client->CloseOrderly();
    }
    EXPECT_EQ(Events("lan-connect").size(), 3u);
    // Three clients in two rounds make six requests.
    EXPECT_EQ(Events("request").size(), 6u);
}

TEST_F(TcpLinkTest, BulkWritesReachTheModelAndBulkReadsHandOutItsData)
{
    ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.3"));
    CLanTestClient client(m_control);
    // An empty bulk pipe is no error: the reply is a valid frame that holds the kind byte alone.
    EXPECT_EQ(client.Exchange({kLanKindBulkRead}), BuildLanFrame({kLanKindBulkRead})) << "nothing waiting";

    // 524 is 0x020C, so the reply carries 02 0C. The answer to this write comes back through the
    // bulk pipe, not in this reply.
    EXPECT_EQ(client.Exchange(VendorWritePayload(524)), BuildLanFrame({0, 0x02, 0x0C, 0}));
    std::string identity;
    // The identity may take a moment to appear, so empty reads are repeated for up to 100 rounds
    // of 10 ms.
    for (int i = 0; i < 100 && identity.empty(); ++i) {
        m_clock.Sleep(10);
        const std::vector<std::uint8_t> reply = client.Exchange({kLanKindBulkRead});
        // Guards the range below, which drops the frame header and the kind byte in front and the
        // checksum at the end; on a shorter reply the iterators would cross.
        ASSERT_GE(reply.size(), kLanBulkFrameOverhead);
        identity.assign(reply.begin() + kLanFrameHeaderSize + 1, reply.end() - 1);
    }
    // The text has 51 characters. The count of 52 takes in the terminating zero, which the machine
    // sends as well.
    EXPECT_EQ(identity, std::string("MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ61000001;", 52));

    std::vector<std::uint8_t> chunk{kLanKindBulkWrite};
    for (std::size_t i = 0; i < kLanMaxBulkChunk; ++i) {
        // Steps of 7 run through all 256 byte values before they repeat, so lost or shifted bytes
        // show in the comparison.
        chunk.push_back(static_cast<std::uint8_t>(i * 7));
    }
    // A bulk write is answered with its kind alone: 03 + 00 + 01 + 02 + F9 is FF.
    EXPECT_EQ(client.Exchange(chunk), (std::vector<std::uint8_t>{0x03, 0x00, 0x01, 0x02, 0xF9}));
    client.CloseOrderly();
    const std::vector<MachineEvent> bulkOut = Events("bulk-out");
    ASSERT_EQ(bulkOut.size(), 1u);
    // The largest chunk reaches the model in one piece, without the kind byte that led the
    // payload.
    EXPECT_EQ(bulkOut[0].bytes, std::vector<std::uint8_t>(chunk.begin() + 1, chunk.end()));
}

TEST_F(TcpLinkTest, DataStreamsAreJobsThatMoveTheMachineThroughAnUpdate)
{
    // Long enough for the state read and the refused bulk write below to happen while the image is
    // still being written.
    m_scenario.writeMilliseconds = 400;
    ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.4"));
    const std::vector<std::uint8_t> image = MakeTestImage(' ', "MAIN V310", 40000);
    // Sent before update mode on purpose: the machine takes the stream but does not use it as an
    // image.
    ASSERT_NO_FATAL_FAILURE(SendJob(image));
    ASSERT_EQ(Events("job-ignored").size(), 1u);
    EXPECT_EQ(Events("job-ignored")[0].GetText("reason"), "not ready for an image");

    EXPECT_EQ(Request(VendorWritePayload(631, {0})), BuildLanFrame({0, 0x02, 0x77, 0}));
    // The request makes the machine restart, so its ports are closed for a while and the state has
    // to be polled.
    ASSERT_TRUE(WaitForState(kUpdateReady0));
    ASSERT_NO_FATAL_FAILURE(SendJob({}));
    EXPECT_EQ(Events("job-ignored").back().GetText("reason"), "no bytes");
    EXPECT_TRUE(Events("image").empty()) << "an empty stream is no image";
    EXPECT_EQ(State(), kUpdateReady0);

    ASSERT_NO_FATAL_FAILURE(SendJob(image));
    const std::vector<MachineEvent> jobs = Events("lan-job");
    // The early image, the empty stream and the accepted image each count as a job, but just the
    // last one becomes an image event below.
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs.back().GetNumber("size"), 40000);
    const std::vector<MachineEvent> images = Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bytes, image);
    EXPECT_EQ(images[0].GetText("outcome"), "writing");
    // The mask leaves out the upper digit, which is 8 in both state constants; 0x81 would give
    // phase 1.
    EXPECT_EQ((State() >> 24) & 0x0F, 2u) << "phase 2 while the image is written";

    // While the image is written the bulk pipe takes nothing: the bulk write fails openly.
    CLanTestClient bulk(m_control);
    // An empty result means that the connection ended without a reply.
    EXPECT_TRUE(bulk.Exchange({kLanKindBulkWrite, 1, 2, 3}).empty());
    EXPECT_TRUE(WaitForEvent([](const MachineEvent& event) {
        return event.kind == "lan-disconnect" && event.GetText("end") == "machine" &&
               event.GetText("reason") == "bulk write while an image is written";
    }));
    // The refused bytes were not passed on to the model.
    EXPECT_EQ(Events("bulk-out").size(), 0u);

    EXPECT_TRUE(WaitForState(kImageWritten0));
}

TEST_F(TcpLinkTest, RestartClosesThePortsAndEveryConnectionUntilTheMachineIsBack)
{
    // Leaves time to try both ports while the machine is away.
    m_scenario.restartMilliseconds = 400;
    ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.5"));
    CLanTestClient idle(m_control);
    // The completed exchange shows that the machine itself serves this connection, not just that
    // the system has queued it.
    ASSERT_EQ(idle.Exchange(VendorReadPayload(1, 8)).size(), 16u);
    CLanTestClient streaming(m_data);
    // Left open after four bytes, so the stream is still unfinished when the restart cuts it.
    ASSERT_TRUE(streaming.Send({1, 2, 3, 4}));

    const std::size_t from = EventCount();
    // The request that causes the restart is still answered, with a reply that holds no data.
    // Request closes its own connection, so that one is not among the two counted below.
    EXPECT_EQ(Request(VendorWritePayload(631, {1})).size(), kLanVendorFrameOverhead);
    // Both ports must be reported closed before the refused connections are checked; otherwise a
    // connect could still get through.
    ASSERT_TRUE(WaitForEvent(PortEvent("lan-closed", "control"), from));
    ASSERT_TRUE(WaitForEvent(PortEvent("lan-closed", "data"), from));
    EXPECT_TRUE(idle.ReceiveOnce().empty()) << "ended by the machine";
    EXPECT_TRUE(streaming.ReceiveOnce().empty());
    EXPECT_FALSE(CLanTestClient(m_control).IsConnected()) << "refused while away";
    EXPECT_FALSE(CLanTestClient(m_data).IsConnected());
    EXPECT_TRUE(Events("lan-job").empty()) << "a stream cut by the restart is no job";
    EXPECT_EQ(m_log.GetEvents([](const MachineEvent& event) {
                  return event.kind == "lan-disconnect" && event.GetText("end") == "machine" &&
                         event.GetText("reason") == "machine away";
              }).size(),
              2u) << "both connections ended by the machine";

    ASSERT_TRUE(WaitForEvent(PortEvent("lan-reopened", "control"), from));
    ASSERT_TRUE(WaitForEvent(PortEvent("lan-reopened", "data"), from));
    // State uses the port noted at the start, so an answer shows that the machine listens there
    // again. The value is 0x81000100, against 0x81000000 after the same request with data byte 0.
    EXPECT_EQ(State(), kUpdateReady0 | 0x100) << "served again, on the same ports";
}

TEST_F(TcpLinkTest, RepliesGoWrongWhereTheScenarioSays)
{
    // Four status reads, each on its own connection and read with one receive as the LAN port
    // reads; how each reply looks.
    const struct {
        const char* fault;
        // Applied to a fresh scenario, so each case has its one fault and no other.
        std::function<void(MachineScenario&)> set;
        std::vector<std::string> replies;
        // The requests that reach the model. A busy answer stands in for carrying the request out,
        // so 2 of the 4 remain; a damaged or split reply comes after the work is done, so all 4
        // count.
        std::size_t carriedOut;
    } cases[] = {
        {"busy", [](MachineScenario& s) {
             // Requests are counted from 1: busy from request 2 for 2 requests covers the second
             // and the third.
             s.busyAtRequest = 2;
             s.busyRequestCount = 2;
         },
         {"done", "busy", "busy", "done"}, 2},
        {"bad checksum", [](MachineScenario& s) { s.badChecksumReply = 3; }, {"done", "done", "bad checksum", "done"}, 4},
        {"bad length", [](MachineScenario& s) { s.badLengthReply = 1; }, {"bad length", "done", "done", "done"}, 4},
        {"split", [](MachineScenario& s) { s.splitReply = 4; }, {"done", "done", "done", "part"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Drops the fault of the case before, along with the times set by the fixture; no case
        // here restarts the machine or writes an image.
        m_scenario = MachineScenario();
        c.set(m_scenario);
        ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.6"));
        // The log runs on through the cases, so the count below starts here.
        const std::size_t from = EventCount();
        std::vector<std::string> replies;
        for (int i = 0; i < 4; ++i) {
            CLanTestClient client(m_control);
            ASSERT_TRUE(client.Send(BuildLanFrame(VendorReadPayload(1, 8))));
            std::vector<std::uint8_t> reply = client.ReceiveOnce();
            ASSERT_GE(reply.size(), kLanFrameHeaderSize);
            // The whole size that the header promises, for example 12 payload bytes + 4 = 16 for a
            // good status reply.
            const std::size_t announced = LanPayloadLength(reply.data()) + kLanFrameOverhead;
            // Summed over the bytes that came, not those announced, so a wrong length and a wrong
            // checksum can be told apart.
            const bool sums = LanByteSum(reply.data(), reply.size()) == 0xFF;
            if (reply.size() == announced) {
                // Byte 6 is the status, after 3 bytes of frame header, the kind and the two bytes
                // of the code. It is looked at after the checksum has proved right.
                replies.push_back(!sums ? "bad checksum" : reply[6] == kLanStatusBusy ? "busy" : "done");
            } else if (reply.size() + 1 == announced && sums) {
                // The header promises one byte more than was sent while the sum is right, so the
                // length is the one thing wrong.
                replies.push_back("bad length");
            } else {
                replies.push_back("part");
                // The first receive returned a fragment. Joined with the next one it must make a
                // valid frame, so the split loses nothing.
                const std::vector<std::uint8_t> rest = client.ReceiveOnce();
                reply.insert(reply.end(), rest.begin(), rest.end());
                EXPECT_TRUE(IsValidLanFrame(reply.data(), reply.size())) << "the rest follows";
            }
            client.CloseOrderly();
        }
        EXPECT_EQ(replies, c.replies);
        const std::vector<MachineEvent> events = m_log.GetEvents();
        EXPECT_EQ(std::count_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                                [](const MachineEvent& event) { return event.kind == "request"; }),
                  static_cast<std::ptrdiff_t>(c.carriedOut));
    }
}

TEST_F(TcpLinkTest, FramesTheMachineCannotServeEndTheirConnection)
{
    const std::vector<std::uint8_t> statusRead = BuildLanFrame(VendorReadPayload(1, 8));
    std::vector<std::uint8_t> badChecksum = statusRead;
    // The right checksum of this frame is EC, which brings the sum to FF; ED makes it 00.
    ++badChecksum.back();
    const struct {
        const char* name;
        // Sent as they stand. The bytes 03 03 FD are a header alone: 0x03FD is 1021, and with 4
        // bytes around the payload that makes 1025, so the machine must refuse by the header
        // without waiting for the rest.
        std::vector<std::uint8_t> bytes;
        // Set where the frame is cut short rather than wrong: the machine would go on waiting for
        // the rest, so the peer has to end the connection.
        bool peerCloses;
        std::string end;
        // Compared word for word, so a new wording in the link needs a change here too.
        std::string reason;
    } cases[] = {
        {"checksum off by one", badChecksum, false, "machine", "invalid frame (checksum)"},
        {"longer than a frame", {0x03, 0x03, 0xFD}, false, "machine", "frame of 1025 bytes, longer than 1024"},
        {"no payload", BuildLanFrame({}), false, "machine", "frame without payload"},
        {"unknown kind", BuildLanFrame({7}), false, "machine", "unknown kind 7"},
        {"short vendor request", BuildLanFrame({0, 0, 1}), false, "machine", "vendor request of 3 bytes"},
        {"unknown direction", BuildLanFrame({0, 0, 1, 7}), false, "machine", "vendor request of direction 7"},
        {"vendor read of 5 bytes", BuildLanFrame({0, 0, 1, 1, 0}), false, "machine", "vendor read of 5 bytes"},
        {"vendor read beyond a frame", BuildLanFrame(VendorReadPayload(256, kLanMaxVendorData + 1)), false, "machine",
         "vendor read of 1017 data bytes, more than a frame holds"},
        {"bulk read with data", BuildLanFrame({1, 9}), false, "machine", "bulk read of 2 bytes"},
        {"peer closes part-way", std::vector<std::uint8_t>(statusRead.begin(), statusRead.begin() + 5), true,
         "abrupt", "closed in the middle of a frame"},
    };
    ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.7"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the wait below from finding the disconnect of an earlier case.
        const std::size_t from = EventCount();
        CLanTestClient client(m_control);
        ASSERT_TRUE(client.Send(c.bytes));
        if (c.peerCloses) {
            // Orderly as far as TCP goes, yet logged as abrupt, because 5 of the frame's 10 bytes
            // were still to come.
            client.CloseOrderly();
        } else {
            EXPECT_TRUE(client.ReceiveOnce().empty()) << "no reply; the machine ends the connection";
        }
        const auto end = WaitForEvent(EventOfKind("lan-disconnect"), from);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->GetText("end"), c.end);
        EXPECT_EQ(end->GetText("reason"), c.reason);
    }
    // Must come before State, which makes a request of its own.
    EXPECT_TRUE(Events("request").empty()) << "nothing reached the model";
    EXPECT_EQ(State(), 0u) << "and the machine serves the next connection";
}

TEST_F(TcpLinkTest, StartRefusesAddressesBeyondLoopbackAndPortsInUse)
{
    // The link has to check the address itself: the wildcard address in this list is one that the
    // system would let it listen on.
    for (const char* address : {"10.1.2.3", "0.0.0.0", "192.168.0.1"}) {
        CMachineModel model(m_scenario, m_clock, m_log);
        CMachineRunner runner(model);
        CTcpLink link(runner, m_scenario, m_log, address, 0, 0);
        std::string error;
        EXPECT_FALSE(link.Start(error)) << address;
        EXPECT_NE(error.find("not a loopback address"), std::string::npos) << error;
    }
    // A refused start must not announce a machine.
    EXPECT_TRUE(Events("ready").empty());

    ASSERT_NO_FATAL_FAILURE(StartMachine("127.0.20.8"));
    // Shares the runner of the running machine and asks for its control port. The data port is
    // left to the system, so the control port is the one that clashes.
    CTcpLink second(*m_pRunner, m_scenario, m_log, "127.0.20.8", m_control.port, 0);
    std::string error;
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find("cannot listen on 127.0.20.8 port " + std::to_string(m_control.port)), std::string::npos)
        << error;
    // The one event is that of the first machine; the failed second start added none.
    EXPECT_EQ(Events("ready").size(), 1u);
}

} // namespace
