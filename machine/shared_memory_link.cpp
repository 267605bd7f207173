/*
 * Answers a host's transfers through a shared memory block and named events. Start lays out the
 * block, registers an observer that keeps its state bytes current, and runs one thread per request
 * event, each looping in Serve. A signalled request is handled under the runner's lock, and the
 * handler's result decides whether and when the acknowledge event is set. Control transfers span
 * several requests, so their progress lives in m_transfer from the setup stage to the status
 * stage. Stop has to join the threads before it releases the events and the block they use.
 */
#include "machine/shared_memory_link.h"

#include <algorithm>
#include <atomic>

#include "machine/control_request.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kBufferHeaderSize = kBufferData;
// How often a waiting thread looks whether the link is stopping.
constexpr std::uint32_t kStopCheckMilliseconds = 100;

// Rounds the end of a buffer up to a multiple of 4, so the next one starts aligned: an end of 101
// becomes 104 / 4 * 4 = 104, and 100 stays 103 / 4 * 4 = 100.
std::size_t AlignedEnd(std::size_t offset, std::uint16_t capacity)
{
    return (offset + kBufferHeaderSize + capacity + 3) / 4 * 4;
}

void StoreByte(std::byte* at, std::uint8_t value)
{
    std::atomic_ref<std::uint8_t>(*reinterpret_cast<std::uint8_t*>(at)).store(value);
}

std::uint8_t LoadByte(const std::byte* at)
{
    return std::to_integer<std::uint8_t>(*at);
}

} // namespace

CSharedMemoryLink::CSharedMemoryLink(CMachineRunner& runner, const MachineScenario& scenario, CMachineLog& log,
                                     const std::wstring& deviceName, const std::wstring& nameSpace)
    : m_runner(runner), m_scenario(scenario), m_log(log), m_strDeviceName(deviceName), m_strNamespace(nameSpace)
{
}

CSharedMemoryLink::~CSharedMemoryLink()
{
    Stop();
}

bool CSharedMemoryLink::Start()
{
    // Each result is the offset of the next buffer and the last one the size of the block, so
    // LayOutBuffers must use the same order and capacities.
    const std::size_t size =
        AlignedEnd(AlignedEnd(AlignedEnd(kBlockHeaderSize, kControlCapacity), kBulkCapacity), kBulkCapacity);
    m_pBlock = std::make_unique<CSharedMemoryObject>(SimulatorMemoryName(m_strNamespace, m_strDeviceName), size);
    if (!m_pBlock->IsValid()) {
        m_pBlock.reset();
        return false;
    }
    // The events are later picked by SimulatorEvent value, so the names have to come in that
    // order.
    for (const std::wstring& name : SimulatorEventNames(m_strNamespace)) {
        m_events.push_back(std::make_unique<CNamedEvent>(name));
        // A run that crashed may have left an event set.
        if (!m_events.back()->IsValid() || !m_events.back()->Reset()) {
            m_events.clear();
            m_pBlock.reset();
            return false;
        }
    }
    LayOutBuffers();
    // The observer writes into the block, so it is registered once the block exists and removed
    // before the block goes.
    m_observer = m_runner.AddObserver([this](const IMachine& machine) { PublishState(machine); });
    m_bStopping = false;
    m_threads.emplace_back(&CSharedMemoryLink::Serve, this, kEventControlRequest, kEventControlAcknowledge,
                           &CSharedMemoryLink::OnControl);
    m_threads.emplace_back(&CSharedMemoryLink::Serve, this, kEventBulkOutRequest, kEventBulkOutAcknowledge,
                           &CSharedMemoryLink::OnBulkOut);
    m_threads.emplace_back(&CSharedMemoryLink::Serve, this, kEventBulkInRequest, kEventBulkInAcknowledge,
                           &CSharedMemoryLink::OnBulkIn);
    m_threads.emplace_back(&CSharedMemoryLink::Serve, this, kEventOutputFileRequest, kEventOutputFileAcknowledge,
                           &CSharedMemoryLink::OnOutputFile);
    // The disconnect event is passed twice only to fill the parameter: OnDisconnect never asks for
    // an acknowledge.
    m_threads.emplace_back(&CSharedMemoryLink::Serve, this, kEventDisconnect, kEventDisconnect,
                           &CSharedMemoryLink::OnDisconnect);
    MachineEvent ready = MachineEvent("ready").Text("name", WideToUtf8(m_strDeviceName)).Text("link", "shared memory");
    if (!m_strNamespace.empty()) {
        ready.Text("namespace", WideToUtf8(m_strNamespace));
    }
    m_log.Add(ready);
    return true;
}

void CSharedMemoryLink::Stop()
{
    if (!m_pBlock) {
        return;
    }
    m_bStopping = true;
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
    // With the threads and the observer gone, nothing on this side can overwrite the zero stored
    // next in the attach byte.
    m_runner.RemoveObserver(*m_observer);
    m_observer.reset();
    StoreByte(Block() + kBlockAttach, 0);
    m_events.clear();
    m_pBlock.reset();
    m_log.Add(MachineEvent("stop"));
}

void CSharedMemoryLink::LayOutBuffers()
{
    auto* block = Block();
    const std::size_t control = kBlockHeaderSize;
    const std::size_t bulkOut = AlignedEnd(control, kControlCapacity);
    const std::size_t bulkIn = AlignedEnd(bulkOut, kBulkCapacity);
    const struct {
        std::size_t field;
        std::size_t offset;
        std::uint16_t maxPacket;
        std::uint16_t capacity;
    } buffers[] = {{kBlockControlOffset, control, kControlMaxPacket, kControlCapacity},
                   {kBlockBulkOutOffset, bulkOut, kBulkMaxPacket, kBulkCapacity},
                   {kBlockBulkInOffset, bulkIn, kBulkMaxPacket, kBulkCapacity}};
    for (const auto& buffer : buffers) {
        // The offset fields are 2 bytes wide and counted from the control one, so a field 2 bytes
        // further on gets index 1, one 4 bytes further on index 2.
        m_bufferOffsets[(buffer.field - kBlockControlOffset) / 2] = buffer.offset;
        StoreLittle16(block + buffer.field, static_cast<std::uint16_t>(buffer.offset));
        StoreLittle16(block + buffer.offset + kBufferMaxPacket, buffer.maxPacket);
        StoreLittle16(block + buffer.offset + kBufferCapacity, buffer.capacity);
    }
}

std::byte* CSharedMemoryLink::Block() const
{
    return static_cast<std::byte*>(m_pBlock->GetView());
}

// The buffer whose offset the header field holds, as laid out at the start.
std::byte* CSharedMemoryLink::Buffer(std::size_t headerField) const
{
    return Block() + m_bufferOffsets[(headerField - kBlockControlOffset) / 2];
}

void CSharedMemoryLink::PublishState(const IMachine& machine)
{
    auto* block = Block();
    StoreByte(block + kBlockAttach, machine.IsAttached() ? kAttachAttached : 0);
    StoreByte(block + kBlockStatus, machine.IsBulkOutHeld() ? kStatusBulkOutHold : 0);
}

void CSharedMemoryLink::Serve(SimulatorEvent request, SimulatorEvent acknowledge, Handler handler)
{
    CNamedEvent& requestEvent = *m_events[request];
    while (!m_bStopping) {
        if (requestEvent.Wait(kStopCheckMilliseconds) != EventWait::kSignalled) {
            continue;
        }
        // Reset before the handler runs, so a request signalled in the meantime stays set for the
        // next round instead of being wiped.
        requestEvent.Reset();
        const Acknowledge delay = m_runner.Run([&](IMachine& machine) { return (this->*handler)(machine); });
        // This tests presence, not value: 0 acknowledges at once, an empty result not at all. The
        // sleep comes after Run has returned, so a late acknowledge does not keep the machine
        // locked.
        if (delay) {
            m_clock.Sleep(*delay);
            m_events[acknowledge]->Set();
        }
    }
}

// ---- control pipe

CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnControl(IMachine& machine)
{
    if (!machine.IsAttached()) {
        return std::nullopt;
    }
    auto* block = Block();
    // The flag is only read here. While it is 1, each control request counts as a new setup and
    // replaces the open transfer.
    if (LoadByte(block + kBlockSetupPending) == 1) {
        return OnSetup(machine);
    }
    // No transfer is open after a refused setup, a detach or a status stage, so a stray stage goes
    // unanswered.
    if (!m_transfer) {
        return std::nullopt;
    }
    const bool hostData = LoadByte(Buffer(kBlockControlOffset) + kBufferHostData) == 1;
    // The status stage of a USB control transfer runs against the direction of its data. Host data
    // therefore ends a read, but carries bytes of a write, which in turn ends with a buffer not
    // marked so.
    if (m_transfer->in) {
        return hostData ? OnReadStatus(machine) : OnDataIn(machine);
    }
    return hostData ? OnDataOut(machine) : OnWriteStatus(machine);
}

// A setup stage: a read is answered at once and handed out in the data stage; a write collects
// its data first. A request the machine does not know gets no acknowledge.
CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnSetup(IMachine& machine)
{
    const auto* block = Block();
    ControlTransfer transfer;
    // Counted from 1 and before the request is classified, so a refused setup uses up a number
    // too.
    transfer.number = ++m_nTransfers;
    transfer.requestType = LoadByte(block + kBlockRequestType);
    transfer.request = LoadByte(block + kBlockRequest);
    transfer.value = LoadLittle16(block + kBlockValue);
    transfer.length = LoadLittle16(block + kBlockLength);
    m_transfer.reset();
    const ControlRequest kind = ClassifyControlRequest(transfer.requestType, transfer.request);
    if (kind == ControlRequest::kVendorRead || kind == ControlRequest::kDeviceId) {
        transfer.in = true;
        // The whole reply is fetched once, here; the data stages hand out slices of it without
        // asking the machine again.
        transfer.data = AnswerControlRead(machine, kind, transfer.value, transfer.length);
    } else if (kind == ControlRequest::kUnknown) {
        m_log.Add(MachineEvent("setup-refused")
                      .Hex("requestType", transfer.requestType)
                      .Number("request", transfer.request)
                      .Number("value", transfer.value));
        return std::nullopt;
    }
    m_transfer = std::move(transfer);
    const bool late = m_transfer->number == m_scenario.lateAcknowledgeTransfer;
    return late ? m_scenario.lateAcknowledgeMilliseconds : 0;
}

// The first data stage of the transfer the scenario names: the machine goes away unanswered.
bool CSharedMemoryLink::DetachesHere(IMachine& machine)
{
    const bool first = !m_transfer->dataStageSeen;
    // Set whether or not the machine leaves, so later packets of the same transfer cannot trigger
    // the detach.
    m_transfer->dataStageSeen = true;
    if (!first || m_transfer->number != m_scenario.detachAtTransfer) {
        return false;
    }
    machine.GoAway("during control transfer " + std::to_string(m_transfer->number));
    m_transfer.reset();
    return true;
}

CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnDataIn(IMachine& machine)
{
    if (DetachesHere(machine)) {
        return std::nullopt;
    }
    std::byte* buffer = Buffer(kBlockControlOffset);
    // A reply of 130 bytes goes out as 64, 64 and 2. Once all is sent the count is 0, and the host
    // gets an acknowledged empty packet.
    const std::size_t count = std::min<std::size_t>(kControlMaxPacket, m_transfer->data.size() - m_transfer->sent);
    std::copy_n(m_transfer->data.begin() + static_cast<std::ptrdiff_t>(m_transfer->sent), count,
                reinterpret_cast<std::uint8_t*>(buffer + kBufferData));
    StoreLittle16(buffer + kBufferLength, static_cast<std::uint16_t>(count));
    m_transfer->sent += count;
    return 0;
}

CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnDataOut(IMachine& machine)
{
    if (DetachesHere(machine)) {
        return std::nullopt;
    }
    const std::byte* buffer = Buffer(kBlockControlOffset);
    // What the setup announced and has not come yet: with a length of 100 and 64 bytes collected
    // it is 36, so a further packet of 64 adds only 36.
    const std::size_t wanted = m_transfer->length - std::min<std::size_t>(m_transfer->length, m_transfer->data.size());
    const std::size_t count =
        std::min({static_cast<std::size_t>(LoadLittle16(buffer + kBufferLength)), std::size_t{kControlCapacity}, wanted});
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer + kBufferData);
    m_transfer->data.insert(m_transfer->data.end(), data, data + count);
    return 0;
}

// The status stage of a write: the whole request is there, with its 4-byte request block first.
CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnWriteStatus(IMachine& machine)
{
    // Closed before delivery, so the transfer is over even if the write is refused, and a repeated
    // status stage cannot deliver it twice.
    ControlTransfer transfer = std::move(*m_transfer);
    m_transfer.reset();
    if (!DeliverVendorWrite(machine, transfer.value, transfer.data)) {
        return std::nullopt;
    }
    return 0;
}

CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnReadStatus(IMachine&)
{
    m_transfer.reset();
    return 0;
}

// ---- bulk pipes and side signals

CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnBulkOut(IMachine& machine)
{
    if (!machine.IsAttached()) {
        return std::nullopt;
    }
    const std::byte* buffer = Buffer(kBlockBulkOutOffset);
    // The length field can say up to 65535, but the buffer holds 16384: a length of 20000 is cut
    // to that.
    const std::size_t count = std::min<std::size_t>(LoadLittle16(buffer + kBufferLength), kBulkCapacity);
    machine.BulkOut(reinterpret_cast<const std::uint8_t*>(buffer + kBufferData), count);
    return 0;
}

CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnBulkIn(IMachine& machine)
{
    if (!machine.IsAttached()) {
        return std::nullopt;
    }
    std::byte* buffer = Buffer(kBlockBulkInOffset);
    // Asks for one packet of 512 bytes at most. No data is an answer too: length 0 is stored and
    // acknowledged.
    const std::vector<std::uint8_t> data = machine.BulkIn(kBulkMaxPacket);
    std::copy(data.begin(), data.end(), reinterpret_cast<std::uint8_t*>(buffer + kBufferData));
    StoreLittle16(buffer + kBufferLength, static_cast<std::uint16_t>(data.size()));
    return 0;
}

// A path without its terminating zero within the field is refused, as is a handover the machine
// refuses: neither is acknowledged.
CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnOutputFile(IMachine& machine)
{
    if (!machine.IsAttached()) {
        return std::nullopt;
    }
    const auto* field = Block() + kBlockOutputFile;
    std::u16string path;
    // Reads 16-bit little-endian units up to the first zero, which must lie within the field, so
    // the longest path has kOutputFileUnits - 1 units. A zero in the first unit hands over an
    // empty path.
    for (std::size_t unit = 0; unit < kOutputFileUnits; ++unit) {
        const char16_t code = LoadLittle16(field + 2 * unit);
        if (code == 0) {
            return machine.ReceiveOutputFile(Utf16ToWide(path)) ? Acknowledge(0) : std::nullopt;
        }
        path.push_back(code);
    }
    m_log.Add(MachineEvent("output-file-refused").Text("reason", "path without its terminating zero"));
    return std::nullopt;
}

CSharedMemoryLink::Acknowledge CSharedMemoryLink::OnDisconnect(IMachine&)
{
    // Only logged: neither the machine nor an open control transfer is changed.
    m_log.Add(MachineEvent("disconnect"));
    return std::nullopt;
}
