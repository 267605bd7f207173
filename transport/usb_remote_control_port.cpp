#include "transport/usb_remote_control_port.h"

#include <cstring>

#include "platform/text.h"

namespace {

// The request byte of the machine's remote-control vendor requests; the request code travels as
// the value.
constexpr std::uint8_t kRemoteControlRequest = 1;
constexpr std::uint32_t kReopenLockTimeout = 10000;
constexpr const wchar_t* kAccessLockPrefix = L"Global\\RemoteController ";

constexpr int kVendorSetBlockSize = 4096;
constexpr int kDeviceIdBufferSize = 4096;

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

} // namespace

CUSBRemoteControlPort::CUSBRemoteControlPort(bool asynchronous)
    : m_hDevice(kInvalidDeviceHandle)
    , m_bAsynchronous(asynchronous)
    , m_nLockLevel(0)
{
}

CUSBRemoteControlPort::~CUSBRemoteControlPort() = default;

bool CUSBRemoteControlPort::Open()
{
    if (m_strName.empty()) {
        return false;
    }
    if (!m_strPath.empty() && m_hDevice != kInvalidDeviceHandle) {
        return true;
    }
    if (m_hDevice != kInvalidDeviceHandle) {
        // Still open under a name that has changed since.
        CloseDevice(m_hDevice);
        m_hDevice = kInvalidDeviceHandle;
    }
    if (m_strPath.empty() && !FindDevicePath(m_strName, m_strPath)) {
        return false;
    }
    m_hDevice = OpenDevice(m_strName, m_strPath);
    if (m_hDevice == kInvalidDeviceHandle) {
        return false;
    }
    return ReplaceAccessLock();
}

// Moves the levels held to the lock of the current name, each taken again with a timeout.
bool CUSBRemoteControlPort::ReplaceAccessLock()
{
    std::uint32_t saved = 0;
    if (m_pAccessLock) {
        saved = m_nLockLevel;
        while (m_nLockLevel > 0) {
            Unlock();
        }
        m_pAccessLock.reset();
    }
    auto lock = std::make_unique<CNamedLock>(kAccessLockPrefix + m_strName);
    if (lock->IsValid()) {
        m_pAccessLock = std::move(lock);
    }
    while (m_nLockLevel < saved) {
        if (!Lock(kReopenLockTimeout)) {
            return false;
        }
    }
    return true;
}

bool CUSBRemoteControlPort::Close()
{
    m_strName.clear();
    m_strPath.clear();
    if (m_hDevice == kInvalidDeviceHandle) {
        return true;
    }
    const bool closed = CloseDevice(m_hDevice);
    m_hDevice = kInvalidDeviceHandle;
    return closed;
}

bool CUSBRemoteControlPort::IsConnected()
{
    std::wstring id;
    return ReadDeviceId(id);
}

bool CUSBRemoteControlPort::EnsureConnected()
{
    return IsConnected() || Open();
}

bool CUSBRemoteControlPort::VendorWrite(std::uint16_t request, const void* data, int length)
{
    return VendorSet(m_hDevice, kRemoteControlRequest, request, 0, data, length);
}

int CUSBRemoteControlPort::VendorRead(std::uint16_t request, void* buffer, int length)
{
    return VendorGet(m_hDevice, kRemoteControlRequest, request, 0, buffer, length);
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

void CUSBRemoteControlPort::SetDeviceName(const std::wstring& name)
{
    if (name != m_strName) {
        m_strName = name;
        m_strPath.clear();
    }
}

bool CUSBRemoteControlPort::ReadDeviceId(std::wstring& id)
{
    if (m_hDevice == kInvalidDeviceHandle) {
        return false;
    }
    char buffer[kDeviceIdBufferSize] = {};
    if (!QueryDeviceId(m_hDevice, buffer, kDeviceIdQuerySize)) {
        CloseDevice(m_hDevice);
        m_hDevice = kInvalidDeviceHandle;
        return false;
    }
    id = AnsiToWide(buffer, kDeviceIdQuerySize);
    return true;
}

const wchar_t* CUSBRemoteControlPort::GetListedDevice(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size()) {
        return nullptr;
    }
    return m_devices[static_cast<std::size_t>(index)].c_str();
}

int CUSBRemoteControlPort::VendorGet(DeviceHandle handle, std::uint8_t request, std::uint16_t value,
                                     std::uint16_t index, void* buffer, int length)
{
    // A negative length would become a 16-bit length far beyond the caller's buffer.
    if (handle == kInvalidDeviceHandle || length < 0) {
        return -1;
    }
    const std::uint16_t driverLength = DriverLength(length);
    if (driverLength < kMinVendorReadLength) {
        std::uint8_t scratch[kMinVendorReadLength] = {};
        if (VendorGet(handle, request, value, index, scratch, kMinVendorReadLength) == -1) {
            return -1;
        }
        if (driverLength > 0) {
            std::memcpy(buffer, scratch, driverLength);
        }
        return driverLength;
    }
    const std::uint8_t block[3] = {request, HighByte(value), LowByte(value)};
    return IssueVendorGetCommand(handle, block, buffer, driverLength);
}

bool CUSBRemoteControlPort::VendorSet(DeviceHandle handle, std::uint8_t request, std::uint16_t value,
                                      std::uint16_t /*index*/, const void* data, int length)
{
    // The limit applies to the whole length: cutting it to 16 bits first would report a long
    // write as sent after sending its first few bytes.
    if (handle == kInvalidDeviceHandle || length < 0 || length > kMaxVendorWriteLength) {
        return false;
    }
    const std::uint16_t driverLength = DriverLength(length);
    // Only the header and the data are written; the rest of the block is never sent.
    std::uint8_t block[kVendorSetBlockSize];
    block[0] = request;
    block[1] = HighByte(value);
    block[2] = LowByte(value);
    block[3] = 0;
    if (driverLength > 0) {
        std::memcpy(block + kVendorSetHeaderSize, data, driverLength);
    }
    return IssueVendorSetCommand(handle, block, driverLength + kVendorSetHeaderSize);
}
