#pragma once
// A simulator end of the channel that a test scripts stage by stage: it publishes a block with the
// buffer layout the test chooses (also a broken one), records what the host had written when it
// signalled each request, and lets a responder fill in the answer before acknowledging.
//
// It uses the channel's event names in the test program's simulator namespace, so only one may
// exist in a test program at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "simulation/simulator_block.h"

struct BufferLayout {
    std::uint16_t offset;
    std::uint16_t maxPacket;
    std::uint16_t capacity;
};

// The block as the host had left it when it set a request event.
struct SimulatorStage {
    SimulatorEvent request;
    bool setupPending;
    std::uint8_t requestType;
    std::uint8_t request8;
    std::uint16_t value;
    std::uint16_t wLength;
    std::uint8_t hostData;            // of the pipe's buffer
    std::vector<std::uint8_t> data;   // the pipe's buffer up to its length (host-filled stages)
    std::u16string outputFile;
};

class CScriptedSimulator {
public:
    // What to do with a stage before it is acknowledged; false leaves it unacknowledged.
    using Responder = std::function<bool(const SimulatorStage& stage, CScriptedSimulator& simulator)>;

    static constexpr BufferLayout kControl{kBlockHeaderSize, 64, 64};
    static constexpr BufferLayout kBulkOut{kBlockHeaderSize + kBufferData + 64, 512, 1024};
    static constexpr BufferLayout kBulkIn{kBlockHeaderSize + 2 * kBufferData + 64 + 1024, 512, 1024};
    static constexpr std::size_t kBlockSize = kBlockHeaderSize + 3 * kBufferData + 64 + 2 * 1024;

    CScriptedSimulator(const std::wstring& deviceName, std::size_t blockSize = kBlockSize,
                       BufferLayout control = kControl, BufferLayout bulkOut = kBulkOut, BufferLayout bulkIn = kBulkIn);
    ~CScriptedSimulator();

    void SetResponder(Responder responder);
    // A responder that answers every control read with the reply, in packets of the control pipe.
    static Responder ControlReadReply(std::vector<std::uint8_t> reply);
    void SetAttached(bool attached);
    void SetBulkOutHold(bool hold);
    // Writes a reply of the pipe's buffer: its length field and the bytes.
    void Reply(SimulatorEvent request, const std::vector<std::uint8_t>& bytes);
    // Writes only the length field (any value, for a broken simulator).
    void SetLength(SimulatorEvent request, std::uint16_t length);

    std::byte* Block() const { return static_cast<std::byte*>(m_memory.GetView()); }
    std::vector<SimulatorStage> Stages() const;
    bool DisconnectSignalled() const;

private:
    std::byte* BufferOf(SimulatorEvent request) const;
    SimulatorStage Capture(SimulatorEvent request) const;
    void Serve(SimulatorEvent request);

    CSharedMemoryObject m_memory;
    std::vector<std::unique_ptr<CNamedEvent>> m_events;
    mutable std::mutex m_mutex;
    Responder m_responder;
    std::vector<SimulatorStage> m_stages;
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_threads;
};
