#pragma once
// The wire format between the installer and a machine simulator on the same computer: the layout of
// the shared block, its buffers and the names of the nine events that pace every exchange. Both
// sides include this header; nothing here may change without changing both.
//
// All multi-byte fields are little-endian. The simulator owns the layout (it writes the buffer
// offsets and capacities), so a reader checks every offset and length against the mapped size
// before it uses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/object_name.h"
#include "platform/text.h"

// The variable that gives both ends a namespace for the block and the events, so that simulated
// machines run side by side (the machine's --namespace takes precedence).
inline constexpr const char* kSimulatorNamespaceVariable = "TRV61KZ_SIM_NAMESPACE";

// The name of one of the simulator's objects in a namespace: without one, exactly the wire name;
// with one, "NAMESPACE/" before it (the '/' is escaped like any other byte of an object name, so
// the object stays in its directory).
inline std::wstring SimulatorObjectName(const std::wstring& nameSpace, const std::wstring& wireName)
{
    return nameSpace.empty() ? wireName : nameSpace + L"/" + wireName;
}

// The namespace of the simulated machine of a queue in install --all, inside the installer's own:
// the queue's name escaped as an object name, so that no queue name reaches into another's.
inline std::wstring QueueSimulatorNamespace(const std::wstring& nameSpace, const std::wstring& queue)
{
    return SimulatorObjectName(nameSpace, Utf8ToWide(EscapeObjectName(queue)));
}

// The name of a machine's shared memory object.
inline std::wstring SimulatorMemoryName(const std::wstring& nameSpace, const std::wstring& deviceName)
{
    return SimulatorObjectName(nameSpace, L"IPC Memory for " + deviceName);
}

// The block header.
inline constexpr std::size_t kBlockStatus = 0;           // bit 7: bulk-out held
inline constexpr std::size_t kBlockAttach = 1;           // bit 0: machine attached
inline constexpr std::size_t kBlockHostMainWindow = 12;  // 32 bits, host
inline constexpr std::size_t kBlockNotifyWindow = 16;    // 32 bits, host
inline constexpr std::size_t kBlockSetupPending = 20;    // host
inline constexpr std::size_t kBlockRequestType = 21;     // setup packet: bmRequestType
inline constexpr std::size_t kBlockRequest = 22;         // bRequest
inline constexpr std::size_t kBlockValue = 24;           // wValue
inline constexpr std::size_t kBlockIndex = 26;           // wIndex, always 0
inline constexpr std::size_t kBlockLength = 28;          // wLength: bytes of the data stage
inline constexpr std::size_t kBlockControlOffset = 30;   // simulator: offset of each buffer
inline constexpr std::size_t kBlockBulkOutOffset = 32;
inline constexpr std::size_t kBlockBulkInOffset = 34;
inline constexpr std::size_t kBlockOutputFile = 36;      // UTF-16 path with its terminating zero
inline constexpr std::size_t kOutputFileUnits = 256;
inline constexpr std::size_t kBlockHeaderSize = kBlockOutputFile + 2 * kOutputFileUnits;

inline constexpr std::uint8_t kStatusBulkOutHold = 0x80;
inline constexpr std::uint8_t kAttachAttached = 0x01;

// A buffer, at the offset its header field gives.
inline constexpr std::size_t kBufferMaxPacket = 0;  // packet size of the pipe, a power of two
inline constexpr std::size_t kBufferCapacity = 2;   // size of the data
inline constexpr std::size_t kBufferLength = 4;     // bytes in the data for the current stage
inline constexpr std::size_t kBufferHostData = 6;   // 1: the host filled the data
inline constexpr std::size_t kBufferData = 7;
// A control write's data stage begins with a request block {bRequest, wValue high, wValue low, 0},
// and its wLength counts it. The control buffer holds at least that block.
inline constexpr std::size_t kControlRequestBlockSize = 4;
inline constexpr std::size_t kMinControlCapacity = kControlRequestBlockSize;

// bmRequestType direction bit: machine to host.
inline constexpr std::uint8_t kRequestTypeIn = 0x80;

// The nine manual-reset events. The host sets the requests and Disconnect; the simulator sets the
// acknowledges and resets the requests.
enum SimulatorEvent : std::size_t {
    kEventControlRequest,
    kEventControlAcknowledge,
    kEventBulkOutRequest,
    kEventBulkOutAcknowledge,
    kEventBulkInRequest,
    kEventBulkInAcknowledge,
    kEventOutputFileRequest,
    kEventOutputFileAcknowledge,
    kEventDisconnect,
    kSimulatorEventCount
};

inline constexpr std::array<const wchar_t*, kSimulatorEventCount> kSimulatorEventNames = {
    L"USB Simulator Control Request",
    L"USB Simulator Control Acknowledge",
    L"USB Simulator BulkOut Request",
    L"USB Simulator BulkOut Acknowledge",
    L"USB Simulator BulkIn Request",
    L"USB Simulator BulkIn Acknowledge",
    L"USB Simulator Output File Request",
    L"USB Simulator Output File Acknowledge",
    L"USB Simulator Disconnect",
};

// The names of the nine events in a namespace, in the order above.
inline std::array<std::wstring, kSimulatorEventCount> SimulatorEventNames(const std::wstring& nameSpace)
{
    std::array<std::wstring, kSimulatorEventCount> names;
    for (std::size_t i = 0; i < kSimulatorEventCount; ++i) {
        names[i] = SimulatorObjectName(nameSpace, kSimulatorEventNames[i]);
    }
    return names;
}

inline std::uint16_t LoadLittle16(const std::byte* at)
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(at[0]) | std::to_integer<unsigned>(at[1]) << 8);
}

inline void StoreLittle16(std::byte* at, std::uint16_t value)
{
    at[0] = static_cast<std::byte>(value & 0xFF);
    at[1] = static_cast<std::byte>(value >> 8);
}

inline std::uint32_t LoadLittle32(const std::byte* at)
{
    return LoadLittle16(at) | static_cast<std::uint32_t>(LoadLittle16(at + 2)) << 16;
}

inline void StoreLittle32(std::byte* at, std::uint32_t value)
{
    StoreLittle16(at, static_cast<std::uint16_t>(value & 0xFFFF));
    StoreLittle16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

// How long the host waits for any acknowledge.
inline constexpr std::uint32_t kAcknowledgeTimeout = 500;
