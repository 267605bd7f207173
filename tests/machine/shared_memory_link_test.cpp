// The machine's end of the simulator channel, driven stage by stage through the block and the
// nine events as a host would, with the model behind it in the same process.

#include "machine/shared_memory_link.h"

#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

#include "machine/machine_model.h"
#include "machine/tcp_link.h"
#include "platform/text.h"
#include "tests/machine/lan_test_client.h"
#include "tests/machine/test_images.h"
#include "tests/support/simulator_namespace.h"

namespace {

// The host's side of the exchanges, reduced to what these tests need.
class CBlockHost {
public:
    // Opens the block and the nine events by name, so the machine's link has to be started first.
    // The namespace and device name must be those given to the link.
    explicit CBlockHost(const std::wstring& deviceName)
        : m_handle(OpenSharedMemory(SimulatorMemoryName(TestSimulatorNamespace(), deviceName)))
    {
        m_pView = static_cast<std::byte*>(MapSharedMemory(m_handle, m_nSize));
        // Event() indexes this vector with a SimulatorEvent value, so the names have to come in
        // the order of that enumeration.
        for (const std::wstring& name : SimulatorEventNames(TestSimulatorNamespace())) {
            m_events.push_back(std::make_unique<CNamedEvent>(name));
        }
    }
    // The view is unmapped before the handle behind it is closed.
    ~CBlockHost()
    {
        UnmapSharedMemory(m_pView, m_nSize);
        CloseSharedMemory(m_handle);
    }

    // To be checked before anything else is used: the other accessors go through m_pView without a
    // null check.
    bool IsMapped() const { return m_pView != nullptr; }
    bool IsAttached() const { return (Byte(kBlockAttach) & kAttachAttached) != 0; }
    bool IsHeld() const { return (Byte(kBlockStatus) & kStatusBulkOutHold) != 0; }
    // Follows the 16-bit offset stored in the block, counted from the block's start, and reads it
    // anew on each call. A test that overwrites the offset field therefore also moves what the
    // host takes for the buffer.
    std::byte* Buffer(std::size_t field) const { return m_pView + LoadLittle16(m_pView + field); }
    CNamedEvent& Event(SimulatorEvent event) { return *m_events[event]; }
    std::uint16_t Field16(std::size_t offset) const { return LoadLittle16(m_pView + offset); }
    void SetField16(std::size_t offset, std::uint16_t value) { StoreLittle16(m_pView + offset, value); }

    // One request and its answer. The acknowledge is reset after it was seen, so that the next
    // exchange cannot take it for its own. After a timeout the function returns without that
    // reset, which leaves a late acknowledge for a test to find.
    bool Handshake(SimulatorEvent request, SimulatorEvent acknowledge)
    {
        Event(request).Set();
        if (Event(acknowledge).Wait(kAcknowledgeTimeout) != EventWait::kSignalled) {
            return false;
        }
        Event(acknowledge).Reset();
        return true;
    }
    // The setup stage of a control transfer. The pending flag is set only around this handshake
    // and is cleared even when no acknowledge comes, so the data and status stages that follow on
    // the same event pair are not taken for a new setup.
    bool Setup(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t length)
    {
        m_pView[kBlockRequestType] = std::byte{type};
        m_pView[kBlockRequest] = std::byte{request};
        StoreLittle16(m_pView + kBlockValue, value);
        StoreLittle16(m_pView + kBlockLength, length);
        m_pView[kBlockSetupPending] = std::byte{1};
        const bool acknowledged = Control();
        m_pView[kBlockSetupPending] = std::byte{0};
        return acknowledged;
    }
    // A control read; the chunk lengths of its data stage are kept in m_chunks.
    std::optional<std::vector<std::uint8_t>> ControlIn(std::uint8_t type, std::uint16_t value, std::uint16_t length)
    {
        m_chunks.clear();
        // The device ID read (type 0xA1) is request 0; the vendor read (0xC1) is request 1.
        if (!Setup(type, type == 0xA1 ? 0 : 1, value, length)) {
            return std::nullopt;
        }
        std::byte* buffer = Buffer(kBlockControlOffset);
        const std::uint16_t maxPacket = LoadLittle16(buffer + kBufferMaxPacket);
        std::vector<std::uint8_t> data;
        // Zero here gives the buffer to the machine to fill; the host sets it to one when the
        // bytes, or an empty stage, come from its side.
        buffer[kBufferHostData] = std::byte{0};
        for (;;) {
            if (!Control()) {
                return std::nullopt;
            }
            const std::uint16_t count = LoadLittle16(buffer + kBufferLength);
            m_chunks.push_back(count);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer + kBufferData);
            // A chunk may announce more than is still wanted, so the copy stops at the requested
            // length. That also keeps data.size() from passing length, and the subtraction from
            // wrapping.
            data.insert(data.end(), bytes, bytes + std::min<std::size_t>(count, length - data.size()));
            // The data stage ends with a chunk that is not a whole number of packets, with an
            // empty one, or when the requested length is reached. The mask needs a packet size
            // that is a power of two. A 103-byte answer comes as 64 and 39, and the 39 ends it; a
            // 64-byte answer needs an empty chunk after it unless exactly 64 were asked for.
            if ((count & (maxPacket - 1)) != 0 || count == 0 || data.size() == length) {
                break;
            }
        }
        // The status stage runs against the direction of the data: an empty chunk from the host.
        // The read counts as successful only when this is acknowledged too.
        buffer[kBufferHostData] = std::byte{1};
        StoreLittle16(buffer + kBufferLength, 0);
        return Control() ? std::optional(data) : std::nullopt;
    }
    // Sends the data behind a four-byte block that repeats the code, high byte first: 631 (0x277)
    // gives 1, 0x02, 0x77, 0. The setup length counts these four bytes and is 16 bits wide, so
    // data may have at most 65531 bytes.
    bool VendorWrite(std::uint16_t code, const std::vector<std::uint8_t>& data)
    {
        if (!Setup(0x41, 1, code, static_cast<std::uint16_t>(data.size() + 4))) {
            return false;
        }
        std::byte* buffer = Buffer(kBlockControlOffset);
        const std::size_t capacity = LoadLittle16(buffer + kBufferCapacity);
        std::vector<std::uint8_t> stream{1, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code), 0};
        stream.insert(stream.end(), data.begin(), data.end());
        buffer[kBufferHostData] = std::byte{1};
        // The stream holds at least the four-byte block, so a write without data still has one
        // data stage. Each chunk fills the buffer up to the capacity the machine published, and
        // needs its own acknowledge.
        for (std::size_t sent = 0; sent < stream.size();) {
            const std::size_t count = std::min(capacity, stream.size() - sent);
            std::memcpy(buffer + kBufferData, stream.data() + sent, count);
            StoreLittle16(buffer + kBufferLength, static_cast<std::uint16_t>(count));
            sent += count;
            if (!Control()) {
                return false;
            }
        }
        // The status stage of a write: the direction turns to the machine, with length zero.
        buffer[kBufferHostData] = std::byte{0};
        StoreLittle16(buffer + kBufferLength, 0);
        return Control();
    }
    std::optional<std::vector<std::uint8_t>> VendorRead(std::uint16_t code, std::uint16_t length)
    {
        return ControlIn(0xC1, code, length);
    }
    // The first four bytes of the eight-byte status, little-endian. A failed or short read gives
    // 0xFFFFFFFF, which a polling caller sees as a state it is not waiting for.
    std::uint32_t State()
    {
        const auto status = VendorRead(1, 8);
        return status && status->size() == 8 ? LoadLittle32(reinterpret_cast<const std::byte*>(status->data()))
                                             : 0xFFFFFFFF;
    }
    // Sends one chunk. The length is not checked against the buffer, so the caller has to cut its
    // data to kBulkCapacity.
    bool BulkOut(const std::uint8_t* data, std::size_t length)
    {
        std::byte* buffer = Buffer(kBlockBulkOutOffset);
        buffer[kBufferHostData] = std::byte{1};
        StoreLittle16(buffer + kBufferLength, static_cast<std::uint16_t>(length));
        std::memcpy(buffer + kBufferData, data, length);
        return Handshake(kEventBulkOutRequest, kEventBulkOutAcknowledge);
    }
    // An acknowledged but empty chunk gives an empty vector; nullopt means that no acknowledge
    // came. Callers that poll for data depend on the difference.
    std::optional<std::vector<std::uint8_t>> BulkIn()
    {
        if (!Handshake(kEventBulkInRequest, kEventBulkInAcknowledge)) {
            return std::nullopt;
        }
        const std::byte* buffer = Buffer(kBlockBulkInOffset);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer + kBufferData);
        return std::vector<std::uint8_t>(bytes, bytes + LoadLittle16(buffer + kBufferLength));
    }
    bool SendOutputFile(const std::u16string& path)
    {
        // Writes the whole field, with zeros after the path, so nothing of an earlier path
        // remains. A path of kOutputFileUnits or more leaves no room for a terminating zero.
        for (std::size_t i = 0; i < kOutputFileUnits; ++i) {
            StoreLittle16(m_pView + kBlockOutputFile + 2 * i, i < path.size() ? path[i] : 0);
        }
        return Handshake(kEventOutputFileRequest, kEventOutputFileAcknowledge);
    }

    std::vector<std::uint16_t> m_chunks;

private:
    std::uint8_t Byte(std::size_t offset) const { return std::to_integer<std::uint8_t>(m_pView[offset]); }
    bool Control() { return Handshake(kEventControlRequest, kEventControlAcknowledge); }

    SharedMemoryHandle m_handle;
    std::size_t m_nSize = 0;
    std::byte* m_pView = nullptr;
    std::vector<std::unique_ptr<CNamedEvent>> m_events;
};

// The model, the runner and the link each hold a reference to the one before, and the log to the
// clock. The members are declared in that order so that they are destroyed in reverse.
class SharedMemoryLinkTest : public ::testing::Test {
protected:
    SharedMemoryLinkTest()
    {
        // Short times keep the tests quick, yet leave a window in which a restart or a held buffer
        // can be observed. Tests change the scenario before they call Start().
        m_scenario.restartMilliseconds = 200;
        m_scenario.writeMilliseconds = 200;
    }
    ~SharedMemoryLinkTest() override
    {
        // The host lets go of its mapping before the link stops. The link is missing if a test
        // ended before Start().
        m_pHost.reset();
        if (m_pLink) {
            m_pLink->Stop();
        }
    }
    CBlockHost& Start()
    {
        // On a second call the old link goes before the runner it uses, and the runner before its
        // model is replaced. The log is kept, so events of earlier starts remain in it.
        m_pLink.reset();
        m_pRunner.reset();
        m_pModel = std::make_unique<CMachineModel>(m_scenario, m_clock, m_log);
        m_pRunner = std::make_unique<CMachineRunner>(*m_pModel);
        m_pLink = std::make_unique<CSharedMemoryLink>(*m_pRunner, m_scenario, m_log, m_strName,
                                                      TestSimulatorNamespace());
        EXPECT_TRUE(m_pLink->Start());
        m_pHost = std::make_unique<CBlockHost>(m_strName);
        EXPECT_TRUE(m_pHost->IsMapped());
        return *m_pHost;
    }
    // Waits (real time) for the machine to report the state, reading it as the installer does.
    bool WaitForState(std::uint32_t state)
    {
        // Up to 300 polls with 10 ms between them, about 3 seconds plus the reads. The attach flag
        // is looked at first because a read from an absent machine would cost a whole acknowledge
        // timeout.
        for (int i = 0; i < 300; ++i) {
            if (m_pHost->IsAttached() && m_pHost->State() == state) {
                return true;
            }
            m_clock.Sleep(10);
        }
        return false;
    }
    std::vector<MachineEvent> Events(const std::string& kind) { return m_log.GetEvents(EventOfKind(kind)); }

    // The process id keeps test processes that run at the same time from sharing a block.
    const std::wstring m_strName = L"machine link test " + std::to_wstring(getpid());
    MachineScenario m_scenario;
    CSystemClock m_clock;
    CMachineLog m_log{m_clock};
    std::unique_ptr<CMachineModel> m_pModel;
    std::unique_ptr<CMachineRunner> m_pRunner;
    std::unique_ptr<CSharedMemoryLink> m_pLink;
    std::unique_ptr<CBlockHost> m_pHost;
};

TEST_F(SharedMemoryLinkTest, StartResetsLeftoverEventsPublishesTheBlockAndStopRemovesIt)
{
    const auto names = SimulatorEventNames(TestSimulatorNamespace());
    for (const std::wstring& name : names) {
        // An event left set would look like a request or an acknowledge that nobody made in this
        // run.
        CNamedEvent(name).Set();
    }
    CBlockHost& host = Start();
    for (const std::wstring& name : names) {
        EXPECT_FALSE(CNamedEvent(name).IsSet()) << WideToUtf8(name);
    }
    EXPECT_TRUE(host.IsAttached());
    EXPECT_EQ(OpenSharedMemory(SimulatorMemoryName(L"", m_strName)), kNoSharedMemory) << "only in the namespace";
    const std::vector<MachineEvent> ready = Events("ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].GetText("namespace"), WideToUtf8(TestSimulatorNamespace()));
    const std::pair<std::size_t, std::uint16_t> buffers[] = {{kBlockControlOffset, kControlCapacity},
                                                             {kBlockBulkOutOffset, kBulkCapacity},
                                                             {kBlockBulkInOffset, kBulkCapacity}};
    for (const auto& [field, capacity] : buffers) {
        EXPECT_EQ(LoadLittle16(host.Buffer(field) + kBufferCapacity), capacity);
    }

    m_pHost.reset();
    m_pLink->Stop();
    EXPECT_EQ(OpenSharedMemory(SimulatorMemoryName(TestSimulatorNamespace(), m_strName)), kNoSharedMemory);
}

TEST_F(SharedMemoryLinkTest, ReadsEndWithAShortOrEmptyChunk)
{
    // Serials that make the device ID (43 + serial bytes with its prefix) one chunk, exactly
    // one full chunk, and more than one chunk.
    const struct {
        std::string serial;
        std::vector<std::uint16_t> chunks;
    } cases[] = {{"S", {44}}, {std::string(21, 'x'), {64, 0}}, {std::string(60, 'y'), {64, 39}}};
    // The ID has 43 + 1 = 44, 43 + 21 = 64 and 43 + 60 = 103 bytes. Each serial needs a machine of
    // its own, so the old host and link are taken down before the next start.
    for (const auto& c : cases) {
        m_scenario.serial = c.serial;
        m_pHost.reset();
        if (m_pLink) {
            m_pLink->Stop();
        }
        CBlockHost& host = Start();
        // Far more than the ID holds, so the read has to end by a short or empty chunk and not by
        // reaching the length.
        const auto id = host.ControlIn(0xA1, 0, 4092);
        ASSERT_TRUE(id);
        EXPECT_EQ(host.m_chunks, c.chunks) << c.serial;
        EXPECT_EQ(id->size(), 43 + c.serial.size());
        // The ID begins with its total length, high byte first, these two bytes included: 0, 44
        // for the first case.
        EXPECT_EQ((*id)[0] << 8 | (*id)[1], static_cast<int>(id->size()));
    }
}

TEST_F(SharedMemoryLinkTest, WritesCarryTheirRequestBlockAndDataAcrossChunks)
{
    CBlockHost& host = Start();
    std::vector<std::uint8_t> data(150);
    // 150 different values, so a chunk that is lost, repeated or out of place shows in the
    // comparison. With the four-byte block the stream has 154 bytes.
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_TRUE(host.VendorWrite(0x3FF, data));
    const std::vector<MachineEvent> requests = Events("request");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().GetNumber("code"), 0x3FF);
    EXPECT_EQ(requests.back().bytes, data);

    ASSERT_TRUE(host.VendorWrite(707, {}));
    EXPECT_EQ(host.VendorRead(3, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(host.VendorRead(2, 4), (std::vector<std::uint8_t>{1, 0, 0x34, 0x12}));
}

TEST_F(SharedMemoryLinkTest, UnknownSetupIsNotAcknowledged)
{
    CBlockHost& host = Start();
    // The refusal shows as a missing acknowledge, so this call lasts the full timeout; the log
    // tells it from a machine that does not respond at all.
    EXPECT_FALSE(host.Setup(0x21, 9, 0, 0));
    EXPECT_EQ(Events("setup-refused").size(), 1u);
    EXPECT_TRUE(host.VendorRead(2, 4)) << "the next transfer starts afresh";
}

TEST_F(SharedMemoryLinkTest, IdentityArrivesOnBulkIn)
{
    CBlockHost& host = Start();
    ASSERT_TRUE(host.VendorWrite(524, {}));
    std::vector<std::uint8_t> identity;
    // The text may come in several chunks, with empty ones while there is nothing to send. Its
    // terminating zero ends the loop; the empty() test keeps back() off an empty vector.
    for (int i = 0; i < 100 && (identity.empty() || identity.back() != 0); ++i) {
        const auto chunk = host.BulkIn();
        ASSERT_TRUE(chunk);
        identity.insert(identity.end(), chunk->begin(), chunk->end());
        m_clock.Sleep(10);
    }
    // The text has 51 characters; the length 52 takes in the terminating zero that was received
    // with it.
    EXPECT_EQ(std::string(identity.begin(), identity.end()),
              std::string("MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ61000001;", 52));
}

TEST_F(SharedMemoryLinkTest, UpdateOverTheBlockWithAnOfferedAndAStreamedImage)
{
    CBlockHost& host = Start();
    ASSERT_TRUE(host.VendorWrite(631, {0}));
    ASSERT_TRUE(m_log.WaitFor(EventOfKind("detach"), 2000) >= 0);
    EXPECT_FALSE(host.VendorRead(1, 8)) << "a machine that is away answers nothing";
    ASSERT_TRUE(WaitForState(0x81000000));

    // The acknowledge comes before the image is written. The hold has to be checked right after
    // it, within the 200 ms the scenario gives the write.
    ASSERT_TRUE(host.SendOutputFile(u""));
    EXPECT_TRUE(host.IsHeld()) << "held while the image is written";
    ASSERT_TRUE(WaitForState(0x86640000));
    EXPECT_FALSE(host.IsHeld());

    ASSERT_TRUE(host.VendorWrite(639, {0, 0, 0, 0, 0, 0, 0, 0x80}));
    ASSERT_TRUE(WaitForState(0x81000000));
    const std::vector<std::uint8_t> image = MakeTestImage(' ', "MAIN V310", 40000);
    // Full chunks of kBulkCapacity, then whatever is left of the 40000 bytes.
    for (std::size_t sent = 0; sent < image.size(); sent += kBulkCapacity) {
        ASSERT_TRUE(host.BulkOut(image.data() + sent, std::min<std::size_t>(kBulkCapacity, image.size() - sent)));
    }
    ASSERT_TRUE(WaitForState(0x86640000));
    const std::vector<MachineEvent> images = Events("image");
    // Both ways of delivery log an image event, in order: the offered file first, then the
    // streamed image with its bytes unchanged.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].GetText("version"), "B300");
    EXPECT_EQ(images[1].bytes, image);

    host.Event(kEventDisconnect).Set();
    EXPECT_GE(m_log.WaitFor(EventOfKind("disconnect"), 2000), 0);
}

TEST_F(SharedMemoryLinkTest, HostFieldsBeyondTheBuffersAreCutToThem)
{
    CBlockHost& host = Start();
    std::byte* buffer = host.Buffer(kBlockBulkOutOffset);
    // Announces 65535 bytes without writing them; the machine must take no more than its buffer
    // holds.
    StoreLittle16(buffer + kBufferLength, 0xFFFF);
    buffer[kBufferHostData] = std::byte{1};
    ASSERT_TRUE(host.Handshake(kEventBulkOutRequest, kEventBulkOutAcknowledge));
    const std::vector<MachineEvent> chunks = Events("bulk-out");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].bytes.size(), kBulkCapacity);

    // Offsets the host writes over do not move the machine's buffers out of the block.
    const std::uint16_t bulkInOffset = host.Field16(kBlockBulkInOffset);
    host.SetField16(kBlockBulkInOffset, 0xFFF0);
    // The bare handshake is used because BulkIn() would follow the overwritten offset and read at
    // 0xFFF0 itself. The old value is put back before the block is used further.
    EXPECT_TRUE(host.Handshake(kEventBulkInRequest, kEventBulkInAcknowledge));
    host.SetField16(kBlockBulkInOffset, bulkInOffset);

    // A path that fills the field without a terminating zero is refused.
    EXPECT_FALSE(host.SendOutputFile(std::u16string(kOutputFileUnits, u'a')));
    EXPECT_TRUE(host.VendorRead(2, 4)) << "and the machine goes on answering";
}

TEST_F(SharedMemoryLinkTest, LateAcknowledgeFailsTheHostsWait)
{
    // Transfers are counted from one: the first read is answered in time, the second is not.
    m_scenario.lateAcknowledgeTransfer = 2;
    CBlockHost& host = Start();
    EXPECT_TRUE(host.VendorRead(2, 4));
    EXPECT_FALSE(host.VendorRead(2, 4));
    // Handshake() gave up without resetting the event, so the acknowledge can still be seen here
    // when it arrives.
    EXPECT_EQ(host.Event(kEventControlAcknowledge).Wait(1000), EventWait::kSignalled) << "it comes, but late";
}

TEST_F(SharedMemoryLinkTest, DetachInTheDataStageLeavesItUnansweredUntilTheMachineIsBack)
{
    m_scenario.detachAtTransfer = 2;
    CBlockHost& host = Start();
    EXPECT_TRUE(host.VendorRead(2, 4));
    EXPECT_FALSE(host.VendorRead(1, 8));
    const std::vector<MachineEvent> detaches = Events("detach");
    ASSERT_EQ(detaches.size(), 1u);
    EXPECT_EQ(detaches[0].GetText("reason"), "during control transfer 2");
    ASSERT_TRUE(WaitForState(0));
    EXPECT_EQ(Events("attach").size(), 1u);
}

TEST_F(SharedMemoryLinkTest, BothEndsServeOneMachine)
{
    m_scenario.returnInPhase1 = true;
    CBlockHost& host = Start();
    // Both links are given the same runner, and so the same model. Port 0 lets the system choose
    // free ports; the link's ready event tells which.
    CTcpLink tcp(*m_pRunner, m_scenario, m_log, "127.0.20.10", 0, 0);
    std::string error;
    ASSERT_TRUE(tcp.Start(error)) << error;
    const std::vector<MachineEvent> ready =
        m_log.GetEvents([](const MachineEvent& event) { return event.kind == "ready" && event.GetText("link") == "lan"; });
    ASSERT_EQ(ready.size(), 1u);
    SIpv4Endpoint control;
    ASSERT_TRUE(ResolveIpv4("127.0.20.10", static_cast<std::uint16_t>(*ready[0].GetNumber("controlPort")), control));

    // The update starts over TCP; the block shows the restart and the machine that comes back.
    CLanTestClient starter(control);
    // The answer to a write is the bare frame, with no data in it.
    EXPECT_EQ(starter.Exchange(VendorWritePayload(631, {1})).size(), kLanVendorFrameOverhead);
    starter.CloseOrderly();
    ASSERT_GE(m_log.WaitFor(EventOfKind("lan-closed"), 2000), 0);
    EXPECT_FALSE(host.IsAttached());
    ASSERT_TRUE(WaitForState(0x81000100));

    // A new connection has to wait until the TCP end is open again, which is logged separately
    // from the state seen through the block.
    ASSERT_GE(m_log.WaitFor(EventOfKind("lan-reopened"), 2000), 0);
    CLanTestClient reader(control);
    const std::vector<std::uint8_t> status = reader.Exchange(VendorReadPayload(1, 8));
    // Eight bytes of framing and the eight-byte status. The state in it must equal the one just
    // read through the block.
    ASSERT_EQ(status.size(), 16u);
    EXPECT_EQ(LoadLittle32(reinterpret_cast<const std::byte*>(status.data() + kLanFrameHeaderSize + kLanVendorHeaderSize)),
              0x81000100u);
    reader.CloseOrderly();
}

} // namespace
