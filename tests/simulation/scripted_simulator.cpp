/*
 * Plays the device end of the shared-memory channel. The constructor fills in the block and starts
 * one thread for each of four request events; a thread waits in Serve, captures the block as a
 * stage, records it, runs the responder and then sets the acknowledge event. One mutex guards the
 * recorded stages and the responder, and it is held while the responder runs. Responders therefore
 * run one at a time and must not call Stages or SetResponder, while Reply, SetLength, SetAttached
 * and SetBulkOutHold take no lock and may be called from them.
 */
#include "tests/simulation/scripted_simulator.h"

#include <algorithm>
#include <cstring>

#include "tests/support/simulator_namespace.h"

namespace {

constexpr std::uint32_t kServeTimeout = 20;  // how often a serving thread looks at the stop flag

std::uint8_t ByteAt(const std::byte* block, std::size_t offset)
{
    return std::to_integer<std::uint8_t>(block[offset]);
}

// The offset is published even when it points outside the block, so a test can offer a broken
// layout. The two other fields are written only if the buffer's header fits, which keeps this end
// from writing past its own mapping.
void WriteLayout(std::byte* block, std::size_t offsetField, BufferLayout layout, std::size_t blockSize)
{
    StoreLittle16(block + offsetField, layout.offset);
    if (layout.offset + kBufferData <= blockSize) {
        StoreLittle16(block + layout.offset + kBufferMaxPacket, layout.maxPacket);
        StoreLittle16(block + layout.offset + kBufferCapacity, layout.capacity);
    }
}

} // namespace

CScriptedSimulator::CScriptedSimulator(const std::wstring& deviceName, std::size_t blockSize, BufferLayout control,
                                       BufferLayout bulkOut, BufferLayout bulkIn)
    : m_memory(SimulatorMemoryName(TestSimulatorNamespace(), deviceName), blockSize)
{
    std::byte* block = Block();
    WriteLayout(block, kBlockControlOffset, control, blockSize);
    WriteLayout(block, kBlockBulkOutOffset, bulkOut, blockSize);
    WriteLayout(block, kBlockBulkInOffset, bulkIn, blockSize);
    block[kBlockAttach] = std::byte{kAttachAttached};
    // The events are stored in the order of SimulatorEvent, because the enumerator is the index.
    // Resetting them drops a signal left under the same name, which a thread would otherwise serve
    // as a request.
    for (const std::wstring& name : SimulatorEventNames(TestSimulatorNamespace())) {
        m_events.push_back(std::make_unique<CNamedEvent>(name));
        m_events.back()->Reset();
    }
    // Started last, since Serve uses the events and the block at once.
    for (SimulatorEvent request : {kEventControlRequest, kEventBulkOutRequest, kEventBulkInRequest,
                                   kEventOutputFileRequest}) {
        m_threads.emplace_back([this, request] { Serve(request); });
    }
}

CScriptedSimulator::~CScriptedSimulator()
{
    // The threads are joined before the events are reset, or one still serving could set an
    // acknowledge afterwards.
    m_bStop = true;
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    for (auto& event : m_events) {
        event->Reset();
    }
}

void CScriptedSimulator::SetResponder(Responder responder)
{
    // Waits for a running responder to finish, so the old one is not called again after this
    // returns. An empty responder means that each request is acknowledged with nothing written.
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

CScriptedSimulator::Responder CScriptedSimulator::ControlReadReply(std::vector<std::uint8_t> reply)
{
    return [reply = std::move(reply), sent = std::size_t{0}](const SimulatorStage& stage,
                                                               CScriptedSimulator& simulator) mutable {
        // A setup stage rewinds the reply, so one responder serves repeated reads. A reply of 123
        // bytes goes out as 64 and 59, and further stages get length zero.
        if (stage.setupPending) {
            sent = 0;
        } else if (stage.request == kEventControlRequest && stage.hostData == 0) {
            const std::size_t packet = std::min<std::size_t>(kControl.maxPacket, reply.size() - sent);
            simulator.Reply(kEventControlRequest, {reply.begin() + sent, reply.begin() + sent + packet});
            sent += packet;
        }
        return true;
    };
}

void CScriptedSimulator::SetAttached(bool attached)
{
    Block()[kBlockAttach] = attached ? std::byte{kAttachAttached} : std::byte{0};
}

void CScriptedSimulator::SetBulkOutHold(bool hold)
{
    Block()[kBlockStatus] = hold ? std::byte{kStatusBulkOutHold} : std::byte{0};
}

void CScriptedSimulator::Reply(SimulatorEvent request, const std::vector<std::uint8_t>& bytes)
{
    // The caller keeps the size within the buffer's capacity; nothing is cut here.
    std::byte* buffer = BufferOf(request);
    StoreLittle16(buffer + kBufferLength, static_cast<std::uint16_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(buffer + kBufferData, bytes.data(), bytes.size());
    }
}

void CScriptedSimulator::SetLength(SimulatorEvent request, std::uint16_t length)
{
    StoreLittle16(BufferOf(request) + kBufferLength, length);
}

std::vector<SimulatorStage> CScriptedSimulator::Stages() const
{
    std::lock_guard lock(m_mutex);
    return m_stages;
}

bool CScriptedSimulator::DisconnectSignalled() const
{
    return m_events[kEventDisconnect]->IsSet();
}

std::byte* CScriptedSimulator::BufferOf(SimulatorEvent request) const
{
    const std::size_t field = request == kEventBulkOutRequest ? kBlockBulkOutOffset
        : request == kEventBulkInRequest                      ? kBlockBulkInOffset
                                                              : kBlockControlOffset;
    return Block() + LoadLittle16(Block() + field);
}

SimulatorStage CScriptedSimulator::Capture(SimulatorEvent request) const
{
    const std::byte* block = Block();
    SimulatorStage stage{request,
                         ByteAt(block, kBlockSetupPending) != 0,
                         ByteAt(block, kBlockRequestType),
                         ByteAt(block, kBlockRequest),
                         LoadLittle16(block + kBlockValue),
                         LoadLittle16(block + kBlockLength),
                         0,
                         {},
                         {}};
    if (request == kEventOutputFileRequest) {
        for (std::size_t i = 0; i < kOutputFileUnits; ++i) {
            const char16_t unit = LoadLittle16(block + kBlockOutputFile + 2 * i);
            if (unit == 0) {
                break;
            }
            stage.outputFile += unit;
        }
        return stage;
    }
    const std::byte* buffer = BufferOf(request);
    stage.hostData = ByteAt(buffer, kBufferHostData);
    // The setup stage comes before the data, so the buffer is read only in later stages that the
    // host fills.
    if (stage.hostData != 0 && !stage.setupPending) {
        const std::uint16_t length = LoadLittle16(buffer + kBufferLength);
        const auto* data = reinterpret_cast<const std::uint8_t*>(buffer + kBufferData);
        stage.data.assign(data, data + length);
    }
    return stage;
}

void CScriptedSimulator::Serve(SimulatorEvent request)
{
    CNamedEvent& requestEvent = *m_events[request];
    while (!m_bStop) {
        if (requestEvent.Wait(kServeTimeout) != EventWait::kSignalled) {
            continue;
        }
        // Reset before the acknowledge: the host may set its next request as soon as it is
        // acknowledged, and a later reset would wipe that out.
        requestEvent.Reset();
        std::lock_guard lock(m_mutex);
        const SimulatorStage stage = Capture(request);
        // Recorded before the acknowledge, so a test finds the stage once its port call has
        // succeeded.
        m_stages.push_back(stage);
        if (!m_responder || m_responder(stage, *this)) {
            // Relies on SimulatorEvent placing each acknowledge directly after its request.
            m_events[request + 1]->Set();
        }
    }
}
