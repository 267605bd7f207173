/*
 * Carries commands to a machine on a USB printer queue, leaving the transfers themselves to
 * virtual hooks. Open turns the device name into a path, opens the device and then builds the
 * named access lock for that name, so a name must be set before it, and Lock fails until an Open
 * has built the lock. An empty path marks a name that still has to be looked up. Vendor requests
 * need an open device, while SendFile needs only the queue name. The outcome of hooks and queue
 * calls is kept as the last failure cause.
 */
#include "transport/usb_remote_control_port.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/system_error.h"
#include "platform/text.h"
#include "trace/trace_log.h"
#include "transport/print_queue.h"
#include "transport/usb_device_path.h"

namespace {

// The request byte of the machine's remote-control vendor requests; the request code travels as
// the value.
constexpr std::uint8_t kRemoteControlRequest = 1;
constexpr std::uint32_t kReopenLockTimeout = 10000;
// The device name follows the prefix, so programs that use the same queue name contend for one
// lock.
constexpr const wchar_t* kAccessLockPrefix = L"Global\\RemoteController ";

// The fullest block is 4 header bytes and 4089 data bytes, 4093 in all, which leaves three bytes
// unused.
constexpr int kVendorSetBlockSize = 4096;
constexpr int kDeviceIdPrefixSize = 2;

// The vendor hooks take lengths as the driver does: the low 16 bits.
std::uint16_t DriverLength(int length)
{
    return static_cast<std::uint16_t>(length);
}

std::uint8_t HighByte(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t LowByte(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

bool IsMachineQueue(const SPrinterQueue& queue, const wchar_t* driverName)
{
    return UsesDriver(queue, driverName) && IsUsbPrinterQueue(queue);
}

} // namespace

bool CUSBRemoteControlPort::Open()
{
    if (m_strName.empty()) {
        return false;
    }
    // With a path present the open device still belongs to the current name, so device, lock and
    // levels all stay as they are.
    if (!m_strPath.empty() && IsDeviceOpen()) {
        return true;
    }
    if (IsDeviceOpen()) {
        // Still open under a name that has changed since.
        CloseDevice();
    }
    // Cleared before the steps that can fail, so an Open that never reaches the lock doesn't
    // report an earlier one's fault.
    m_accessLockFault = {};
    // A path kept from an earlier Open is used again without asking the spooler.
    if (m_strPath.empty() && !FindDevicePath(m_strName, m_strPath)) {
        return false;
    }
    if (!OpenDevice(m_strName, m_strPath)) {
        return false;
    }
    if (!ReplaceAccessLock()) {
        // Another program held the machine for the whole wait.
        RecordCause(FailureCause::kBusy);
        return false;
    }
    return true;
}

// Moves the levels held to the lock of the current name, each taken again with a timeout.
bool CUSBRemoteControlPort::ReplaceAccessLock()
{
    std::uint32_t saved = 0;
    if (m_pAccessLock) {
        saved = m_nLockLevel;
        // Unlock gives back one level per call and needs the old lock object for it, so this runs
        // before the reset. With two levels held, it releases twice and the loop below takes the
        // new lock twice.
        while (m_nLockLevel > 0) {
            Unlock();
        }
        m_pAccessLock.reset();
    }
    auto lock = std::make_unique<CNamedLock>(kAccessLockPrefix + m_strName);
    m_accessLockFault = lock->GetFault();
    if (m_accessLockFault.systemError != 0 && IsTraced(TraceDomain::kUsb)) {
        TraceSystemNote(TraceDomain::kUsb, "open access lock file " + m_accessLockFault.path,
                        SystemErrorText(static_cast<unsigned long>(m_accessLockFault.systemError)));
    }
    // A lock that isn't valid is dropped and the pointer stays null, so Lock refuses at once. Open
    // still succeeds then, provided no levels were held.
    if (lock->IsValid()) {
        m_pAccessLock = std::move(lock);
    }
    while (m_nLockLevel < saved) {
        // The 10 seconds apply to each level separately. A failure keeps only the levels regained
        // so far.
        if (!Lock(kReopenLockTimeout)) {
            return false;
        }
    }
    return true;
}

bool CUSBRemoteControlPort::Close()
{
    // Clearing the name makes the next Open fail until SetDeviceName is called; the access lock
    // and its levels are left alone.
    m_strName.clear();
    m_strPath.clear();
    return !IsDeviceOpen() || CloseDevice();
}

bool CUSBRemoteControlPort::IsConnected()
{
    std::wstring id;
    return ReadDeviceId(id);
}

bool CUSBRemoteControlPort::EnsureConnected()
{
    // IsConnected asks the device for its ID, and a failed query closes it, so Open then opens the
    // device anew instead of returning early.
    return IsConnected() || Open();
}

bool CUSBRemoteControlPort::SendFile(CFile& source, const wchar_t* documentName)
{
    // A failed submission leaves the job id unchanged, so state and cancel requests still refer to
    // the last job that was accepted.
    const bool sent = SubmitRawJob(m_strName, source, documentName, m_nLastJobId);
    RecordCause(LastQueueCause());
    return sent;
}

bool CUSBRemoteControlPort::VendorWrite(std::uint16_t request, const void* data, int length)
{
    return VendorSet(kRemoteControlRequest, request, 0, data, length);
}

int CUSBRemoteControlPort::VendorRead(std::uint16_t request, void* buffer, int length)
{
    return VendorGet(kRemoteControlRequest, request, 0, buffer, length);
}

const wchar_t* CUSBRemoteControlPort::GetName()
{
    return m_strName.c_str();
}

bool CUSBRemoteControlPort::Lock(std::uint32_t timeoutMilliseconds)
{
    if (!m_pAccessLock || !m_pAccessLock->Wait(timeoutMilliseconds)) {
        return false;
    }
    // Counted only after the wait succeeded, so each level stands for one Release owed.
    ++m_nLockLevel;
    return true;
}

// An Unlock without a level (one whose level was lost when a re-open could not take the lock
// again) must not wrap the count round to four billion levels.
void CUSBRemoteControlPort::Unlock()
{
    if (m_nLockLevel == 0) {
        return;
    }
    --m_nLockLevel;
    if (m_pAccessLock) {
        m_pAccessLock->Release();
    }
}

FailureCause CUSBRemoteControlPort::GetLastFailureCause()
{
    return m_lastCause;
}

SendState CUSBRemoteControlPort::GetLastSendState()
{
    return GetJobState(m_nLastJobId, m_lastCause);
}

bool CUSBRemoteControlPort::CancelLastSend()
{
    return CancelJob(m_nLastJobId, m_lastCause);
}

void CUSBRemoteControlPort::SetDeviceName(const std::wstring& name)
{
    if (name != m_strName) {
        m_strName = name;
        // The emptied path makes the next Open close a device still open under the old name and
        // look up the new one.
        m_strPath.clear();
    }
}

bool CUSBRemoteControlPort::ReadDeviceId(std::wstring& id)
{
    if (!IsDeviceOpen()) {
        return false;
    }
    // Zeroed and three bytes longer than the size offered to the hook, so the text stays
    // terminated.
    char buffer[kDeviceIdBufferSize] = {};
    if (!QueryDeviceId(buffer, kDeviceIdQuerySize)) {
        CloseDevice();
        return false;
    }
    id = AnsiToWide(buffer, kDeviceIdQuerySize);
    return true;
}

int CUSBRemoteControlPort::ListDevices(const wchar_t* driverName, bool verifyOpen)
{
    // Cleared first, so a failed listing leaves no old entries; pointers obtained from
    // GetListedDevice end here too.
    m_devices.clear();
    const std::optional<std::vector<SPrinterQueue>> queues = ListPrinterQueues();
    RecordCause(LastQueueCause());
    if (!queues) {
        return -1;
    }
    for (const SPrinterQueue& queue : *queues) {
        // The queue is matched before its device is tried, so devices of other queues are not
        // opened. Each trial records its own outcome over the listing's.
        if (IsMachineQueue(queue, driverName) && (!verifyOpen || DeviceOpens(queue.name))) {
            m_devices.push_back(queue.name);
        }
    }
    return static_cast<int>(m_devices.size());
}

const wchar_t* CUSBRemoteControlPort::GetListedDevice(int index) const
{
    return ListedQueueName(m_devices, index);
}

int CUSBRemoteControlPort::VendorGet(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                                     int length)
{
    // A negative length would become a 16-bit length far beyond the caller's buffer.
    if (!IsDeviceOpen() || length < 0) {
        return -1;
    }
    const std::uint16_t driverLength = DriverLength(length);
    // A 2-byte read fetches 3 bytes into the scratch block, copies 2 and returns 2, the length
    // asked for. The inner call asks for exactly the minimum, so it goes no deeper.
    if (driverLength < kMinVendorReadLength) {
        std::uint8_t scratch[kMinVendorReadLength] = {};
        if (VendorGet(request, value, index, scratch, kMinVendorReadLength) == -1) {
            return -1;
        }
        if (driverLength > 0) {
            std::memcpy(buffer, scratch, driverLength);
        }
        return driverLength;
    }
    // A value of 0x1234 becomes the bytes 0x12 and 0x34 after the request.
    const std::uint8_t block[3] = {request, HighByte(value), LowByte(value)};
    return IssueVendorGetCommand(block, buffer, driverLength);
}

bool CUSBRemoteControlPort::VendorSet(std::uint8_t request, std::uint16_t value, std::uint16_t /*index*/,
                                      const void* data, int length)
{
    // The limit applies to the whole length: cutting it to 16 bits first would report a long
    // write as sent after sending its first few bytes.
    if (!IsDeviceOpen() || length < 0 || length > kMaxVendorWriteLength) {
        return false;
    }
    const std::uint16_t driverLength = DriverLength(length);
    // Only the header and the data are written; the rest of the block is never sent.
    std::uint8_t block[kVendorSetBlockSize];
    block[0] = request;
    block[1] = HighByte(value);
    block[2] = LowByte(value);
    block[3] = 0;
    // With no data the pointer isn't touched, so it may be null.
    if (driverLength > 0) {
        std::memcpy(block + kVendorSetHeaderSize, data, driverLength);
    }
    // The header travels with the data: a 10-byte write hands over 14 bytes.
    return IssueVendorSetCommand(block, driverLength + kVendorSetHeaderSize);
}

bool CUSBRemoteControlPort::CopyDeviceIdText(const std::uint8_t* reply, int count, void* buffer, int size)
{
    if (count < 0 || size <= 0) {
        return false;
    }
    const int prefix = count >= kDeviceIdPrefixSize ? reply[0] << 8 | reply[1] : 0;
    // For a 60-byte reply, a prefix of 50 ends the text at byte 50 and gives 48 characters; a
    // prefix of 0 or 200 is ignored and gives 58.
    const int end = prefix >= kDeviceIdPrefixSize && prefix <= count ? prefix : count;
    // A count of 0 or 1 would give a negative length and becomes 0; size - 1 keeps room for the
    // terminator.
    const int textLength = std::clamp(end - kDeviceIdPrefixSize, 0, size - 1);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memcpy(out, reply + kDeviceIdPrefixSize, static_cast<std::size_t>(textLength));
    out[textLength] = 0;
    return true;
}

bool CUSBRemoteControlPort::FindDevicePath(const std::wstring& name, std::wstring& path)
{
    return LookUpPath(name, path);
}

bool CUSBRemoteControlPort::LookUpPath(const std::wstring& printerName, std::wstring& path)
{
    const bool found = LookUpDevicePath(printerName, path);
    // The cause is read straight after the look-up, because a later queue call on this thread
    // would replace it.
    RecordCause(found ? FailureCause::kNone : QueueLookUpCause());
    return found;
}
