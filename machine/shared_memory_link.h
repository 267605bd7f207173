#pragma once
// The machine's end of the simulator channel: it publishes the shared block "IPC Memory for NAME"
// with a control, a bulk-out and a bulk-in buffer, and answers the host's transfers through the
// nine named events (all in the namespace given, if any), turning each into calls of the machine
// (simulated or replayed). While the machine is away (a restart, an outage) the block says so and
// nothing is acknowledged.
//
// One thread per request event waits for the host and answers it with the machine locked through
// the runner, which also has the block show every timed change.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine_log.h"
#include "machine/machine.h"
#include "machine/machine_runner.h"
#include "machine/machine_scenario.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "simulation/simulator_block.h"

inline constexpr std::uint16_t kControlMaxPacket = 64;
inline constexpr std::uint16_t kControlCapacity = 64;
inline constexpr std::uint16_t kBulkMaxPacket = 512;
inline constexpr std::uint16_t kBulkCapacity = 16384;

class CSharedMemoryLink {
public:
    CSharedMemoryLink(CMachineRunner& runner, const MachineScenario& scenario, CMachineLog& log,
                      const std::wstring& deviceName, const std::wstring& nameSpace);
    ~CSharedMemoryLink();
    CSharedMemoryLink(const CSharedMemoryLink&) = delete;
    CSharedMemoryLink& operator=(const CSharedMemoryLink&) = delete;

    // Creates the block and the events (all reset), starts serving and logs "ready". False when
    // the block or an event cannot be had.
    bool Start();
    // Stops serving and removes the block.
    void Stop();

private:
    // What a handler does about the acknowledge: nothing (the host times out), or set it after a
    // delay in milliseconds.
    using Acknowledge = std::optional<std::uint32_t>;
    using Handler = Acknowledge (CSharedMemoryLink::*)(IMachine&);

    struct ControlTransfer {
        unsigned number = 0;
        std::uint8_t requestType = 0;
        std::uint8_t request = 0;
        std::uint16_t value = 0;
        std::uint16_t length = 0;
        bool in = false;
        bool dataStageSeen = false;
        std::vector<std::uint8_t> data;  // the reply of a read, or the data of a write so far
        std::size_t sent = 0;
    };

    void LayOutBuffers();
    std::byte* Block() const;
    std::byte* Buffer(std::size_t headerField) const;
    void PublishState(const IMachine& machine);
    void Serve(SimulatorEvent request, SimulatorEvent acknowledge, Handler handler);

    Acknowledge OnControl(IMachine& machine);
    Acknowledge OnSetup(IMachine& machine);
    Acknowledge OnDataIn(IMachine& machine);
    Acknowledge OnDataOut(IMachine& machine);
    Acknowledge OnWriteStatus(IMachine& machine);
    Acknowledge OnReadStatus(IMachine&);
    bool DetachesHere(IMachine& machine);
    Acknowledge OnBulkOut(IMachine& machine);
    Acknowledge OnBulkIn(IMachine& machine);
    Acknowledge OnOutputFile(IMachine& machine);
    Acknowledge OnDisconnect(IMachine&);

    CMachineRunner& m_runner;
    MachineScenario m_scenario;
    CMachineLog& m_log;
    std::wstring m_strDeviceName;
    std::wstring m_strNamespace;
    CSystemClock m_clock;

    std::unique_ptr<CSharedMemoryObject> m_pBlock;
    std::vector<std::unique_ptr<CNamedEvent>> m_events;
    std::vector<std::thread> m_threads;

    std::optional<unsigned> m_observer;
    std::atomic<bool> m_bStopping{false};
    // Only touched with the machine locked.
    std::optional<ControlTransfer> m_transfer;
    unsigned m_nTransfers = 0;
    // Where the buffers are, kept here: the host can write the block's offset fields too.
    std::array<std::size_t, 3> m_bufferOffsets{};
};
