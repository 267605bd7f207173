#pragma once
// The installer's end of the link to a machine simulator on the same computer: USB-shaped
// transfers (control, bulk-out, bulk-in) and two side signals (a file to take as a print job, and
// detaching) through the simulator's shared block, each stage paced by a request event that this
// end sets and an acknowledge event that the simulator sets.
//
// The simulator writes the buffer offsets, capacities and lengths, so every one of them is checked
// against the mapped size before it is used: a broken simulator fails the exchange, it cannot make
// this end touch memory outside the block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/device_notice.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "simulation/simulator_block.h"

class CUSBSimulatorChannel {
public:
    // Creates or opens the nine events, in the namespace TRV61KZ_SIM_NAMESPACE gives (none when it
    // is unset or empty).
    CUSBSimulatorChannel();
    // The same in the namespace given; an empty one is the wire's own names.
    explicit CUSBSimulatorChannel(const std::wstring& nameSpace);
    ~CUSBSimulatorChannel();
    CUSBSimulatorChannel(const CUSBSimulatorChannel&) = delete;
    CUSBSimulatorChannel& operator=(const CUSBSimulatorChannel&) = delete;

    // Maps the block of the machine named deviceName. When its machine is attached, posts a
    // device-change notice to notifyWindow and returns the mapping; otherwise kNoSharedMemory.
    SharedMemoryHandle Attach(const std::wstring& deviceName, NoticeTarget notifyWindow);
    // Signals Disconnect and notifies the window stored in the block when the machine is attached,
    // then unmaps. True when the mapping handle was closed.
    bool Detach(SharedMemoryHandle mapping);
    // Unmaps and closes without a signal or a notice (for a port going away).
    void Release(SharedMemoryHandle mapping);

    // A control transfer from the machine: the bytes received, or -1.
    int ControlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                  void* buffer, std::uint16_t length);
    // A control transfer to the machine; the data stage carries the 4-byte request block first.
    bool ControlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const void* data, std::uint16_t length);
    // Bytes sent in this exchange (0 while the machine holds bulk-out), or -1.
    int BulkOut(const void* data, int length);
    // Bytes received (0 when the machine had nothing), or -1.
    int BulkIn(void* buffer, int length);
    // Hands the machine the path of a file to take as a print job; at most 255 UTF-16 code units.
    bool SendOutputFile(const std::wstring& path);

private:
    // A buffer of the block whose header fields were found inside the mapping.
    struct Buffer {
        std::byte* header;
        std::uint16_t maxPacket;
        std::uint16_t capacity;
        std::byte* Data() const { return header + kBufferData; }
    };

    bool EntryCheck();
    bool IsAttached() const;
    std::optional<Buffer> FindBuffer(std::size_t offsetField) const;
    // The length the simulator wrote into the buffer, when it is within the capacity.
    std::optional<std::uint16_t> ReadLength(const Buffer& buffer) const;
    bool Handshake(SimulatorEvent request);
    bool SetupStage(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t length);
    bool StatusStage(const Buffer& control, bool hostData);
    void Unmap();

    std::wstring m_strNamespace;
    std::byte* m_pView;
    std::size_t m_nViewSize;
    std::array<std::unique_ptr<CNamedEvent>, kSimulatorEventCount> m_events;
};
