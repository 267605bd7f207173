#pragma once
// The machine as a USB printer: vendor control requests, the bulk pipe and the printer queue.
//
// Everything that reaches the operating system goes through six hooks, each given the device handle
// it works on; the simulated USB port replaces them and keeps the open, lock and request logic of
// this class unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_lock.h"
#include "protocol/remote_control_port.h"

// An open device as the hooks see it.
using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kInvalidDeviceHandle = -1;

// Largest data length of one vendor write: a 4096-byte block less the 4-byte request header, less
// the 3 bytes the printer-class driver reserves.
inline constexpr int kMaxVendorWriteLength = 4089;
// Shortest data stage of a vendor read; shorter reads fetch 3 bytes and keep what was asked for.
inline constexpr int kMinVendorReadLength = 3;
// The vendor write block: {request, value high, value low, 0}, then the data.
inline constexpr int kVendorSetHeaderSize = 4;
// Room for the device ID: ReadDeviceId offers the hook this many bytes of a 4096-byte buffer.
inline constexpr int kDeviceIdQuerySize = 4093;

class CUSBRemoteControlPort : public IRemoteControlPort {
public:
    // Asynchronous mode hands bulk writes to the system without waiting for them and refuses
    // bulk reads; no controller uses it.
    explicit CUSBRemoteControlPort(bool asynchronous = false);
    // Frees the access lock, which gives back the levels still held. It cannot reach the device
    // hooks any more: a derived port closes an open device in its own destructor.
    ~CUSBRemoteControlPort() override;

    bool Open() override;
    bool Close() override;
    bool IsConnected() override;
    bool EnsureConnected() override;
    bool VendorWrite(std::uint16_t request, const void* data, int length) override;
    int VendorRead(std::uint16_t request, void* buffer, int length) override;
    const wchar_t* GetName() override;
    bool Lock(std::uint32_t timeoutMilliseconds) override;
    void Unlock() override;

    // Names the machine by its queue's printer name; a different name forgets the cached device
    // path so the next Open looks it up again. An open device stays open.
    void SetDeviceName(const std::wstring& name);
    // The machine's IEEE 1284 device ID as text. A failed query closes the device but keeps the
    // name and path, so the next Open reopens without a lookup.
    bool ReadDeviceId(std::wstring& id);
    // Entry index of the last listing; null outside it.
    const wchar_t* GetListedDevice(int index) const;

protected:
    virtual bool FindDevicePath(const std::wstring& name, std::wstring& path) = 0;
    // The name is for ports that open by name; kInvalidDeviceHandle on failure.
    virtual DeviceHandle OpenDevice(const std::wstring& name, const std::wstring& path) = 0;
    virtual bool CloseDevice(DeviceHandle handle) = 0;
    virtual bool QueryDeviceId(DeviceHandle handle, void* buffer, int size) = 0;
    // Vendor request with incoming data: the byte count or -1. Lengths are taken as 16-bit. Reads
    // shorter than kMinVendorReadLength fetch that many bytes and keep the first ones.
    virtual int VendorGet(DeviceHandle handle, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                          void* buffer, int length);
    // Vendor request with outgoing data; more than kMaxVendorWriteLength bytes are refused unsent.
    virtual bool VendorSet(DeviceHandle handle, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           const void* data, int length);

    // The printer-class driver's two vendor commands, as the device sees them. The get command's
    // block is {request, value bits 15..8, value bits 7..0} and its reply fills the buffer: the
    // byte count or -1. The set command's block is {request, value high, value low, 0} followed by
    // the data.
    virtual int IssueVendorGetCommand(DeviceHandle handle, const std::uint8_t (&block)[3], void* buffer,
                                      std::uint16_t length) = 0;
    virtual bool IssueVendorSetCommand(DeviceHandle handle, const std::uint8_t* block, int blockLength) = 0;

    bool IsAsynchronous() const { return m_bAsynchronous; }

    DeviceHandle m_hDevice;
    std::wstring m_strName;
    std::wstring m_strPath;
    bool m_bAsynchronous;
    std::unique_ptr<CNamedLock> m_pAccessLock;  // null until the first successful Open
    std::uint32_t m_nLockLevel;
    std::vector<std::wstring> m_devices;

private:
    bool ReplaceAccessLock();
};
