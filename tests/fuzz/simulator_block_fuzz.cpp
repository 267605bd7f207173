// The installer's end of the simulator channel reading a shared block that a simulator lays out and
// fills as the input says: any block size, buffer offsets, capacities, packet sizes and lengths,
// changed at any stage of any exchange, and the attach and hold bits coming and going. Whatever the
// block holds, the channel must stay inside it. The bytes between the block's end and the end of
// its last page are poisoned in the channel's own mapping, so that touching them is reported; what
// a bulk read hands back must be the bytes of the block's bulk-in buffer.
//
// Both ends meet in the fuzzer's own simulator namespace (tests/support/simulator_namespace.h), so
// it runs beside simulated machines and other tests.
//
// Input: block size(2); the control, bulk-out and bulk-in buffers' layouts, each offset(2)
// maxPacket(2) capacity(2); attach byte; status byte; a field of stage actions; then records of
// operations:
//   i requestType(1) request(1) value(2) length(2)   ControlIn
//   o requestType(1) request(1) value(2) data...     ControlOut
//   b length(2)  BulkIn     B data...  BulkOut     f UTF-16 units, high byte first...  SendOutputFile
// Before each acknowledge the simulator takes the next stage action: a flags byte, then the values
// its bits ask for, in this order: 0x01 buffer offset(2), 0x02 maxPacket(2), 0x04 capacity(2),
// 0x08 length(2), 0x10 a byte that fills the buffer's data up to its length, 0x20 attach byte,
// 0x40 status byte. The buffer is the one of the request's pipe.

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/text.h"
#include "simulation/simulator_block.h"
#include "simulation/usb_simulator_channel.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/simulator_namespace.h"

namespace {

constexpr const wchar_t* kDeviceName = L"fuzz simulator block";
constexpr std::size_t kMaxBlockSize = 3 * 4096;
// How often an idle serving thread looks again; it never needs to stop.
constexpr std::uint32_t kServeWait = 1000;

enum : std::uint8_t {
    kActionOffset = 0x01,
    kActionMaxPacket = 0x02,
    kActionCapacity = 0x04,
    kActionLength = 0x08,
    kActionFill = 0x10,
    kActionAttach = 0x20,
    kActionStatus = 0x40,
};

std::size_t OffsetFieldOf(SimulatorEvent request)
{
    switch (request) {
    case kEventBulkOutRequest:
        return kBlockBulkOutOffset;
    case kEventBulkInRequest:
        return kBlockBulkInOffset;
    default:
        return kBlockControlOffset;
    }
}

// The simulator's hands on the block: what would fall outside it is not written.
class CBlockWriter {
public:
    CBlockWriter(std::byte* block, std::size_t size) : m_pBlock(block), m_nSize(size) {}

    void Store8(std::size_t offset, std::uint8_t value)
    {
        if (offset < m_nSize) {
            m_pBlock[offset] = std::byte{value};
        }
    }

    void Store16(std::size_t offset, std::uint16_t value)
    {
        if (offset + 2 <= m_nSize) {
            StoreLittle16(m_pBlock + offset, value);
        }
    }

    std::uint16_t Load16(std::size_t offset) const
    {
        return offset + 2 <= m_nSize ? LoadLittle16(m_pBlock + offset) : 0;
    }

    void SetBuffer(std::size_t offsetField, std::uint16_t offset, std::uint16_t maxPacket, std::uint16_t capacity)
    {
        Store16(offsetField, offset);
        Store16(offset + kBufferMaxPacket, maxPacket);
        Store16(offset + kBufferCapacity, capacity);
    }

private:
    std::byte* m_pBlock;
    std::size_t m_nSize;
};

// The simulator end: a thread per request event, each answering with the next stage action.
class CFuzzSimulator {
public:
    CFuzzSimulator()
    {
        for (const std::wstring& name : SimulatorEventNames(TestSimulatorNamespace())) {
            m_events.push_back(std::make_unique<CNamedEvent>(name));
            FUZZ_CHECK(m_events.back()->IsValid() && m_events.back()->Reset());
        }
        for (SimulatorEvent request :
             {kEventControlRequest, kEventBulkOutRequest, kEventBulkInRequest, kEventOutputFileRequest}) {
            std::thread([this, request] { Serve(request); }).detach();
        }
    }

    void Begin(std::byte* block, std::size_t size, FuzzBytes actions)
    {
        std::lock_guard lock(m_mutex);
        m_writer.emplace(block, size);
        m_actions = std::move(actions);
        m_pNextAction = std::make_unique<CFuzzInput>(m_actions);
    }

    void End()
    {
        std::lock_guard lock(m_mutex);
        m_writer.reset();
        m_pNextAction.reset();
    }

private:
    void Serve(SimulatorEvent request)
    {
        CNamedEvent& requested = *m_events[request];
        for (;;) {
            if (requested.Wait(kServeWait) != EventWait::kSignalled) {
                continue;
            }
            requested.Reset();
            std::lock_guard lock(m_mutex);
            if (m_writer) {
                TakeStageAction(request);
            }
            m_events[request + 1]->Set();
        }
    }

    void TakeStageAction(SimulatorEvent request)
    {
        CFuzzInput& action = *m_pNextAction;
        CBlockWriter& block = *m_writer;
        const std::uint8_t flags = action.Byte();
        const std::size_t offsetField = OffsetFieldOf(request);
        if (flags & kActionOffset) {
            block.Store16(offsetField, action.Uint16());
        }
        const std::size_t buffer = block.Load16(offsetField);
        if (flags & kActionMaxPacket) {
            block.Store16(buffer + kBufferMaxPacket, action.Uint16());
        }
        if (flags & kActionCapacity) {
            block.Store16(buffer + kBufferCapacity, action.Uint16());
        }
        if (flags & kActionLength) {
            block.Store16(buffer + kBufferLength, action.Uint16());
        }
        if (flags & kActionFill) {
            const std::uint8_t fill = action.Byte();
            const std::size_t length = block.Load16(buffer + kBufferLength);
            for (std::size_t i = 0; i < length; ++i) {
                block.Store8(buffer + kBufferData + i, static_cast<std::uint8_t>(fill + i));
            }
        }
        if (flags & kActionAttach) {
            block.Store8(kBlockAttach, action.Byte());
        }
        if (flags & kActionStatus) {
            block.Store8(kBlockStatus, action.Byte());
        }
    }

    std::vector<std::unique_ptr<CNamedEvent>> m_events;
    std::mutex m_mutex;
    std::optional<CBlockWriter> m_writer;
    FuzzBytes m_actions;
    std::unique_ptr<CFuzzInput> m_pNextAction;
};

// Where this process maps the shared-memory object of that name, other than at the address known.
std::optional<std::uintptr_t> FindOtherMapping(const std::string& objectName, std::uintptr_t known)
{
    const std::string path = "/dev/shm" + objectName;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (!line.ends_with(path)) {
            continue;
        }
        const std::uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        if (start != known) {
            return start;
        }
    }
    return std::nullopt;
}

// The rest of the last page of a mapping of size bytes, poisoned while the object lives.
class CPoisonedTail {
public:
    CPoisonedTail(std::uintptr_t view, std::size_t size)
    {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        m_nBegin = view + size;
        m_nEnd = (m_nBegin + page - 1) / page * page;
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(m_nBegin), m_nEnd - m_nBegin);
    }
    ~CPoisonedTail() { ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(m_nBegin), m_nEnd - m_nBegin); }
    CPoisonedTail(const CPoisonedTail&) = delete;
    CPoisonedTail& operator=(const CPoisonedTail&) = delete;

private:
    std::uintptr_t m_nBegin;
    std::uintptr_t m_nEnd;
};

std::wstring PathOfUnits(const FuzzBytes& bytes)
{
    CFuzzInput units(bytes);
    std::u16string path;
    for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
        path.push_back(units.Uint16());
    }
    return Utf16ToWide(path);
}

void Run(CUSBSimulatorChannel& channel, const CSharedMemoryObject& block, const SFuzzRecord& record)
{
    CFuzzInput arguments(record.field);
    switch (record.tag) {
    case 'i': {
        const std::uint8_t requestType = arguments.Byte();
        const std::uint8_t request = arguments.Byte();
        const std::uint16_t value = arguments.Uint16();
        FuzzBytes buffer(arguments.Uint16());
        const auto length = static_cast<std::uint16_t>(buffer.size());
        FUZZ_CHECK(channel.ControlIn(requestType, request, value, 0, buffer.data(), length) <= length);
        break;
    }
    case 'o': {
        const std::uint8_t requestType = arguments.Byte();
        const std::uint8_t request = arguments.Byte();
        const std::uint16_t value = arguments.Uint16();
        const FuzzBytes data = arguments.Rest();
        channel.ControlOut(requestType, request, value, 0, data.data(), static_cast<std::uint16_t>(data.size()));
        break;
    }
    case 'b': {
        FuzzBytes buffer(arguments.Uint16());
        const int count = channel.BulkIn(buffer.data(), static_cast<int>(buffer.size()));
        FUZZ_CHECK(count <= static_cast<int>(buffer.size()));
        if (count > 0) {
            // What the simulator left in its bulk-in buffer, found as the simulator wrote it.
            const auto* view = static_cast<const std::byte*>(block.GetView());
            const std::size_t data = LoadLittle16(view + kBlockBulkInOffset) + kBufferData;
            FUZZ_CHECK(data + static_cast<std::size_t>(count) <= block.GetSize());
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(view + data);
            FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + count, bytes));
        }
        break;
    }
    case 'B': {
        const FuzzBytes data = arguments.Rest();
        FUZZ_CHECK(channel.BulkOut(data.data(), static_cast<int>(data.size())) <= static_cast<int>(data.size()));
        break;
    }
    case 'f':
        channel.SendOutputFile(PathOfUnits(arguments.Rest()));
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Both live as long as the process: the simulator's threads serve every input.
    static CFuzzSimulator* const simulator = new CFuzzSimulator;
    static CUSBSimulatorChannel* const channel = new CUSBSimulatorChannel;

    CFuzzInput input(data, size);
    const std::size_t blockSize = std::clamp<std::size_t>(input.Uint16(), 1, kMaxBlockSize);
    const std::wstring blockName = SimulatorMemoryName(TestSimulatorNamespace(), kDeviceName);
    CSharedMemoryObject block(blockName, blockSize);
    FUZZ_CHECK(block.IsValid());
    auto* view = static_cast<std::byte*>(block.GetView());
    CBlockWriter writer(view, blockSize);
    for (std::size_t field : {kBlockControlOffset, kBlockBulkOutOffset, kBlockBulkInOffset}) {
        const std::uint16_t offset = input.Uint16();
        const std::uint16_t maxPacket = input.Uint16();
        writer.SetBuffer(field, offset, maxPacket, input.Uint16());
    }
    writer.Store8(kBlockAttach, input.Byte());
    writer.Store8(kBlockStatus, input.Byte());
    simulator->Begin(view, blockSize, input.Field());
    const std::vector<SFuzzRecord> operations = ReadRecords(input);

    const SharedMemoryHandle mapping = channel->Attach(kDeviceName, 0);
    if (mapping != kNoSharedMemory) {
        const std::optional<std::uintptr_t> channelView = FindOtherMapping(
            SharedMemoryObjectName(blockName), reinterpret_cast<std::uintptr_t>(view));
        FUZZ_CHECK(channelView.has_value());
        const CPoisonedTail tail(*channelView, blockSize);
        for (const SFuzzRecord& operation : operations) {
            Run(*channel, block, operation);
        }
    }
    channel->Release(mapping);
    simulator->End();
    return 0;
}
