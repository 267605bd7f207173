/*
 * Carries USB-shaped transfers to a machine simulator through a block of shared memory and a set
 * of named events. Attach maps the block, and the transfer calls return failure until that has
 * succeeded. Each transfer starts with EntryCheck, looks up its buffer in the block, fills or
 * reads it, and lets Handshake signal the simulator and wait for its answer. Control transfers
 * string several such exchanges together as setup, data and status stages. The mapping handle is
 * kept by the caller, while the view and the events belong to the channel.
 */
#include "simulation/usb_simulator_channel.h"

#include <algorithm>
#include <cstring>

#include "platform/environment.h"
#include "platform/text.h"

namespace {

// A control write's wLength counts the request block, and must still fit 16 bits.
constexpr std::size_t kMaxControlOutLength = 0xFFFF - kControlRequestBlockSize;

// Callers may pass no buffer along with a length of 0, which memcpy does not allow.
void CopyBytes(void* to, const void* from, std::size_t count)
{
    if (count != 0) {
        std::memcpy(to, from, count);
    }
}

void PostDevicesChanged(NoticeTarget target)
{
    PostDeviceNotice(target, kNoticeDevNodesChanged, 0);
}

} // namespace

CUSBSimulatorChannel::CUSBSimulatorChannel()
    : CUSBSimulatorChannel(Utf8ToWide(ReadEnvironmentVariable(kSimulatorNamespaceVariable)))
{
}

CUSBSimulatorChannel::CUSBSimulatorChannel(const std::wstring& nameSpace)
    : m_strNamespace(nameSpace)
    , m_pView(nullptr)
    , m_nViewSize(0)
{
    // The names must come in the order of the SimulatorEvent values, because Handshake and Detach
    // use those values as indexes into m_events.
    const auto names = SimulatorEventNames(m_strNamespace);
    for (std::size_t i = 0; i < kSimulatorEventCount; ++i) {
        m_events[i] = std::make_unique<CNamedEvent>(names[i]);
    }
}

// Drops the view only. It neither signals Disconnect nor closes the mapping handle, which Attach
// gave to its caller to pass to Detach or Release.
CUSBSimulatorChannel::~CUSBSimulatorChannel()
{
    Unmap();
}

SharedMemoryHandle CUSBSimulatorChannel::Attach(const std::wstring& deviceName, NoticeTarget notifyWindow)
{
    // A second Attach replaces the view of the first, but the earlier handle stays open until its
    // holder closes it.
    Unmap();
    const SharedMemoryHandle mapping = OpenSharedMemory(SimulatorMemoryName(m_strNamespace, deviceName));
    if (mapping == kNoSharedMemory) {
        return kNoSharedMemory;
    }
    std::size_t size = 0;
    void* view = MapSharedMemory(mapping, size);
    // The fixed header fields are read and written without further checks from here on, so a
    // mapping smaller than the header is refused first.
    if (view == nullptr || size < kBlockHeaderSize) {
        if (view != nullptr) {
            UnmapSharedMemory(view, size);
        }
        CloseSharedMemory(mapping);
        return kNoSharedMemory;
    }
    m_pView = static_cast<std::byte*>(view);
    m_nViewSize = size;
    // Zero marks the host window as not yet known; the first EntryCheck that finds it fills it in.
    StoreLittle32(m_pView + kBlockHostMainWindow, 0);
    StoreLittle32(m_pView + kBlockNotifyWindow, notifyWindow);
    // The view is already stored in the members here, so the failure path goes through Detach,
    // which unmaps and closes. While the attach bit is clear it sends no signal or notice.
    if (!IsAttached()) {
        Detach(mapping);
        return kNoSharedMemory;
    }
    PostDevicesChanged(notifyWindow);
    return mapping;
}

bool CUSBSimulatorChannel::Detach(SharedMemoryHandle mapping)
{
    // This has to happen before Unmap, since both the attach bit and the window to notify are read
    // from the block.
    if (m_pView != nullptr && IsAttached()) {
        m_events[kEventDisconnect]->Set();
        PostDevicesChanged(LoadLittle32(m_pView + kBlockNotifyWindow));
    }
    Unmap();
    return mapping != kNoSharedMemory && CloseSharedMemory(mapping);
}

void CUSBSimulatorChannel::Release(SharedMemoryHandle mapping)
{
    Unmap();
    if (mapping != kNoSharedMemory) {
        CloseSharedMemory(mapping);
    }
}

int CUSBSimulatorChannel::ControlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                    std::uint16_t /*index*/, void* buffer, std::uint16_t length)
{
    if (!EntryCheck()) {
        return -1;
    }
    const std::optional<Buffer> control = FindBuffer(kBlockControlOffset);
    // The buffer is looked up before the setup stage, so a bad offset fails without the simulator
    // seeing a request. The direction bit is set here whatever the caller passed.
    if (!control || !SetupStage(requestType | kRequestTypeIn, request, value, length)) {
        return -1;
    }
    auto* out = static_cast<std::byte*>(buffer);
    std::uint16_t received = 0;
    control->header[kBufferHostData] = std::byte{0};
    // Each pass asks for one packet. With a maxPacket of 64 and a length of 200, an answer of 64,
    // 64 and 10 bytes ends at the 10, as 10 & 63 is not 0. An answer of exactly 128 bytes needs a
    // further empty packet to end it.
    for (;;) {
        if (!Handshake(kEventControlRequest)) {
            return -1;
        }
        const std::optional<std::uint16_t> chunk = ReadLength(*control);
        if (!chunk) {
            return -1;
        }
        // A packet larger than the room left is cut to fit, so the caller's buffer is never
        // overrun.
        const std::uint16_t taken = std::min<std::uint16_t>(*chunk, length - received);
        CopyBytes(out + received, control->Data(), taken);
        received += taken;
        // The mask stands for a remainder only when maxPacket is a power of two.
        const bool shortPacket = *chunk == 0 || (*chunk & (control->maxPacket - 1)) != 0;
        if (shortPacket || received == length) {
            break;
        }
    }
    return StatusStage(*control, true) ? received : -1;
}

bool CUSBSimulatorChannel::ControlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                      std::uint16_t /*index*/, const void* data, std::uint16_t length)
{
    if (!EntryCheck() || length > kMaxControlOutLength) {
        return false;
    }
    const std::optional<Buffer> control = FindBuffer(kBlockControlOffset);
    // The capacity test stands before SetupStage so that a buffer too small for the request block
    // fails before anything is signalled. The length sent includes the block: 100 data bytes are
    // announced as 104.
    if (!control || control->capacity < kMinControlCapacity
        || !SetupStage(static_cast<std::uint8_t>(requestType & ~kRequestTypeIn), request, value, length + kControlRequestBlockSize)) {
        return false;
    }
    const auto* in = static_cast<const std::byte*>(data);
    std::byte* chunk = control->Data();
    control->header[kBufferHostData] = std::byte{1};
    chunk[0] = std::byte{request};
    // The value goes high byte first here, unlike the little-endian fields of the header: 0x1234
    // is stored as 0x12, 0x34.
    chunk[1] = static_cast<std::byte>(value >> 8);
    chunk[2] = static_cast<std::byte>(value & 0xFF);
    chunk[3] = std::byte{0};
    // The first chunk shares its space with the request block. With a capacity of 64 and 100 bytes
    // of data, it takes 60 and the loop below sends the other 40.
    std::size_t sent = std::min<std::size_t>(control->capacity - kControlRequestBlockSize, length);
    CopyBytes(chunk + kControlRequestBlockSize, in, sent);
    StoreLittle16(control->header + kBufferLength, static_cast<std::uint16_t>(sent + kControlRequestBlockSize));
    if (!Handshake(kEventControlRequest)) {
        return false;
    }
    while (sent < length) {
        const std::size_t n = std::min<std::size_t>(control->capacity, length - sent);
        CopyBytes(chunk, in + sent, n);
        StoreLittle16(control->header + kBufferLength, static_cast<std::uint16_t>(n));
        if (!Handshake(kEventControlRequest)) {
            return false;
        }
        sent += n;
    }
    return StatusStage(*control, false);
}

int CUSBSimulatorChannel::BulkOut(const void* data, int length)
{
    if (!EntryCheck()) {
        return -1;
    }
    // A hold is not an error: the 0 tells the caller that nothing was taken, and no event is set.
    if ((std::to_integer<std::uint8_t>(m_pView[kBlockStatus]) & kStatusBulkOutHold) != 0) {
        return 0;
    }
    const std::optional<Buffer> bulkOut = FindBuffer(kBlockBulkOutOffset);
    if (!bulkOut || length < 0) {
        return -1;
    }
    // One call makes one exchange, so the caller must send the rest itself: 1000 bytes against a
    // capacity of 512 return 512.
    const std::uint16_t n = static_cast<std::uint16_t>(std::min<int>(bulkOut->capacity, length));
    bulkOut->header[kBufferHostData] = std::byte{1};
    StoreLittle16(bulkOut->header + kBufferLength, n);
    CopyBytes(bulkOut->Data(), data, n);
    return Handshake(kEventBulkOutRequest) ? n : -1;
}

int CUSBSimulatorChannel::BulkIn(void* buffer, int length)
{
    // The request goes out first, because the simulator fills the buffer and its length before it
    // acknowledges.
    if (!EntryCheck() || length < 0 || !Handshake(kEventBulkInRequest)) {
        return -1;
    }
    const std::optional<Buffer> bulkIn = FindBuffer(kBlockBulkInOffset);
    const std::optional<std::uint16_t> available = bulkIn ? ReadLength(*bulkIn) : std::nullopt;
    if (!available) {
        return -1;
    }
    const int n = std::min<int>(*available, length);
    bulkIn->header[kBufferHostData] = std::byte{0};
    CopyBytes(buffer, bulkIn->Data(), n);
    return n;
}

bool CUSBSimulatorChannel::SendOutputFile(const std::wstring& path)
{
    if (!EntryCheck()) {
        return false;
    }
    const std::u16string units = WideToUtf16(path);
    // The extra unit is the terminating zero, which must fit in the field as well.
    if (units.size() + 1 > kOutputFileUnits) {
        return false;
    }
    std::byte* field = m_pView + kBlockOutputFile;
    for (std::size_t i = 0; i < units.size(); ++i) {
        StoreLittle16(field + 2 * i, units[i]);
    }
    StoreLittle16(field + 2 * units.size(), 0);
    return Handshake(kEventOutputFileRequest);
}

// Run at the start of each transfer. It fills in the host window once after Attach, then reads the
// attach bit afresh, so a machine that detached in between fails the call.
bool CUSBSimulatorChannel::EntryCheck()
{
    if (m_pView == nullptr) {
        return false;
    }
    if (LoadLittle32(m_pView + kBlockHostMainWindow) == 0) {
        StoreLittle32(m_pView + kBlockHostMainWindow, GetMainNoticeTarget());
    }
    return IsAttached();
}

// Needs a mapped view; callers test m_pView or have just set it.
bool CUSBSimulatorChannel::IsAttached() const
{
    return (std::to_integer<std::uint8_t>(m_pView[kBlockAttach]) & kAttachAttached) != 0;
}

std::optional<CUSBSimulatorChannel::Buffer> CUSBSimulatorChannel::FindBuffer(std::size_t offsetField) const
{
    const std::size_t offset = LoadLittle16(m_pView + offsetField);
    // The header must lie inside the view before the capacity can be read from it, hence two
    // checks. The sums are done in std::size_t, so 16-bit fields cannot wrap them.
    if (offset + kBufferData > m_nViewSize) {
        return std::nullopt;
    }
    std::byte* header = m_pView + offset;
    const std::uint16_t capacity = LoadLittle16(header + kBufferCapacity);
    if (offset + kBufferData + capacity > m_nViewSize) {
        return std::nullopt;
    }
    return Buffer{header, LoadLittle16(header + kBufferMaxPacket), capacity};
}

std::optional<std::uint16_t> CUSBSimulatorChannel::ReadLength(const Buffer& buffer) const
{
    const std::uint16_t length = LoadLittle16(buffer.header + kBufferLength);
    if (length > buffer.capacity) {
        return std::nullopt;
    }
    return length;
}

bool CUSBSimulatorChannel::Handshake(SimulatorEvent request)
{
    // The acknowledge event of each request directly follows it in SimulatorEvent, and this index
    // depends on that order.
    CNamedEvent& acknowledge = *m_events[request + 1];
    // A late acknowledge of an exchange that already timed out must not answer this one.
    acknowledge.Reset();
    if (!m_events[request]->Set()) {
        return false;
    }
    if (acknowledge.Wait(kAcknowledgeTimeout) != EventWait::kSignalled) {
        return false;
    }
    acknowledge.Reset();
    return true;
}

bool CUSBSimulatorChannel::SetupStage(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                      std::uint16_t length)
{
    // Setup, data and status stages all use the same request event, so this flag is what marks the
    // setup stage. It is cleared again even when the handshake fails, or the next stage would look
    // like a setup.
    m_pView[kBlockSetupPending] = std::byte{1};
    m_pView[kBlockRequestType] = std::byte{requestType};
    m_pView[kBlockRequest] = std::byte{request};
    StoreLittle16(m_pView + kBlockValue, value);
    StoreLittle16(m_pView + kBlockIndex, 0);
    StoreLittle16(m_pView + kBlockLength, length);
    const bool acknowledged = Handshake(kEventControlRequest);
    m_pView[kBlockSetupPending] = std::byte{0};
    return acknowledged;
}

// Ends a control transfer with an empty packet in the direction opposite to its data, as USB does:
// hostData is true after ControlIn and false after ControlOut.
bool CUSBSimulatorChannel::StatusStage(const Buffer& control, bool hostData)
{
    control.header[kBufferHostData] = std::byte{hostData ? std::uint8_t{1} : std::uint8_t{0}};
    StoreLittle16(control.header + kBufferLength, 0);
    return Handshake(kEventControlRequest);
}

// Clearing the pointer makes repeated calls harmless, which Attach, Detach, Release and the
// destructor rely on.
void CUSBSimulatorChannel::Unmap()
{
    if (m_pView != nullptr) {
        UnmapSharedMemory(m_pView, m_nViewSize);
        m_pView = nullptr;
        m_nViewSize = 0;
    }
}
