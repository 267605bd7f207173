#pragma once
// The machine as a USB printer: vendor control requests, the bulk pipe and the printer queue.
//
// On Linux the machine is a CUPS queue whose device URI is a usb:// one, reached through its usbfs
// node with libusb (CUsbPrinterDevice), and whole files travel as raw CUPS jobs. The cached device
// path is the URI, not the node: the node changes at every restart of the machine. Everything that
// reaches the port's device goes through virtual hooks; the simulated USB port replaces them, and
// owns its own kind of device, and keeps the open, lock and request logic of this class unchanged.
//
// On Windows the machine is a spooler queue on a USB printer port; the cached path is the device
// interface path found through the registry (LookUpDevicePath), opened like a file
// (CUsbPrinterDevice), with the printer-class driver's device controls for the vendor requests
// and the device ID, and whole files travel as raw spooler jobs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_lock.h"
#include "protocol/remote_control_port.h"

class CUsbPrinterDevice;

// Largest data length of one vendor write: a 4096-byte block less the 4-byte request header, less
// the 3 bytes the printer-class driver reserves.
inline constexpr int kMaxVendorWriteLength = 4089;
// Shortest data stage of a vendor read; shorter reads fetch 3 bytes and keep what was asked for.
inline constexpr int kMinVendorReadLength = 3;
// The vendor write block: {request, value high, value low, 0}, then the data.
inline constexpr int kVendorSetHeaderSize = 4;
// Room for the device ID: ReadDeviceId offers the hook this many bytes of a 4096-byte buffer.
inline constexpr int kDeviceIdBufferSize = 4096;
inline constexpr int kDeviceIdQuerySize = 4093;

// The control requests, as the device sees them. Vendor requests go to the printer interface
// (0x41 host to device, 0xC1 device to host); GET_DEVICE_ID is the printer class's request 0.
inline constexpr std::uint8_t kRequestTypeVendorInterfaceOut = 0x41;
inline constexpr std::uint8_t kRequestTypeVendorInterfaceIn = 0xC1;
inline constexpr std::uint8_t kRequestTypeClassInterfaceIn = 0xA1;
inline constexpr std::uint8_t kRequestGetDeviceId = 0;
// The reply length asked for; the reply starts with a two-byte big-endian length that counts
// its own two bytes.
inline constexpr std::uint16_t kDeviceIdReplySize = 4092;

class CUSBRemoteControlPort : public IRemoteControlPort {
public:
    // Asynchronous mode hands bulk writes to the system without waiting for them and refuses
    // bulk reads; no controller uses it.
    explicit CUSBRemoteControlPort(bool asynchronous = false);
    // Closes an open device and frees the access lock, which gives back the levels still held.
    ~CUSBRemoteControlPort() override;

    bool Open() override;
    bool Close() override;
    bool IsConnected() override;
    bool EnsureConnected() override;
    // One raw CUPS job to the queue of the device name; it needs neither the device nor the lock.
    bool SendFile(CFile& source, const wchar_t* documentName) override;
    bool VendorWrite(std::uint16_t request, const void* data, int length) override;
    int VendorRead(std::uint16_t request, void* buffer, int length) override;
    // Claims the printer interface for the transfer (see CUsbPrinterDevice).
    bool BulkWrite(const void* data, int length) override;
    int BulkRead(void* buffer, int length) override;
    const wchar_t* GetName() override;
    bool Lock(std::uint32_t timeoutMilliseconds) override;
    void Unlock() override;
    FailureCause GetLastFailureCause() override;
    // The CUPS job of the last successful SendFile, asked after by its id.
    SendState GetLastSendState() override;
    bool CancelLastSend() override;

    // Names the machine by its queue's printer name; a different name forgets the cached device
    // path so the next Open looks it up again. An open device stays open.
    void SetDeviceName(const std::wstring& name);
    // The machine's IEEE 1284 device ID as text. A failed query closes the device but keeps the
    // name and path, so the next Open reopens without a lookup.
    bool ReadDeviceId(std::wstring& id);
    // Lists the machine queues: those whose make-and-model is the driver name, case ignored (every
    // queue when it is null), on a USB device. With verifyOpen only those whose device is found
    // and opens. The number listed, or -1 when CUPS cannot be asked.
    int ListDevices(const wchar_t* driverName, bool verifyOpen);
    // Entry index of the last listing; null outside it.
    const wchar_t* GetListedDevice(int index) const;
    // Why the last Open found the device but could not open its access lock file (such a port
    // never obtains its lock); kNone when the file opened or the device was not reached.
    const SLockFileFault& GetAccessLockFault() const { return m_accessLockFault; }

protected:
    // Every hook that reaches for the machine records its outcome: kNone when it succeeded, else
    // why it failed.
    void RecordCause(FailureCause cause) { m_lastCause = cause; }

    // The stable identity of the named queue's machine (its usb:// device URI), which stays the
    // same when the machine restarts under a new device number; on Windows its interface path.
    virtual bool FindDevicePath(const std::wstring& name, std::wstring& path);
    // Opens the port's device: the node the identified device has now, and only when the device
    // there answers with the identity's device ID (on Windows: the interface path, exclusively).
    // The name is for ports that open by name. False on failure. The interface is not claimed.
    virtual bool OpenDevice(const std::wstring& name, const std::wstring& path);
    // Closes the port's device; it is closed afterwards whatever the result, which is whether the
    // system closed it cleanly.
    virtual bool CloseDevice();
    virtual bool IsDeviceOpen() const;
    // The device ID text, without its length prefix, as a zero-terminated string in size bytes.
    virtual bool QueryDeviceId(void* buffer, int size);
    // Vendor request with incoming data: the byte count or -1. Lengths are taken as 16-bit. Reads
    // shorter than kMinVendorReadLength fetch that many bytes and keep the first ones.
    virtual int VendorGet(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer, int length);
    // Vendor request with outgoing data; more than kMaxVendorWriteLength bytes are refused unsent.
    virtual bool VendorSet(std::uint8_t request, std::uint16_t value, std::uint16_t index, const void* data,
                           int length);

    // The printer-class driver's two vendor commands. The get command's block is {request, value
    // bits 15..8, value bits 7..0}: a vendor request of that request and value whose reply fills
    // the buffer; the byte count or -1. The set command's block is {request, value high, value
    // low, 0} followed by the data, and the whole block is the request's data stage.
    virtual int IssueVendorGetCommand(const std::uint8_t (&block)[3], void* buffer, std::uint16_t length);
    virtual bool IssueVendorSetCommand(const std::uint8_t* block, int blockLength);

    // Copies the text of a GET_DEVICE_ID reply of count bytes after its length prefix into buffer,
    // zero-terminated and cut to size bytes. The prefix bounds the text unless it is smaller than
    // itself or larger than the reply, as devices that send it wrongly have it; a reply shorter
    // than the prefix is an empty text. False only when the request failed (count -1).
    static bool CopyDeviceIdText(const std::uint8_t* reply, int count, void* buffer, int size);

    bool IsAsynchronous() const { return m_bAsynchronous; }

    std::wstring m_strName;
    std::wstring m_strPath;
    bool m_bAsynchronous;
    std::unique_ptr<CNamedLock> m_pAccessLock;  // null until the first successful Open
    std::uint32_t m_nLockLevel;
    SLockFileFault m_accessLockFault;
    std::vector<std::wstring> m_devices;

private:
    bool ReplaceAccessLock();
    bool DeviceOpens(const std::wstring& printerName);
    // The queue's device identity from CUPS, recording the outcome.
    bool LookUpPath(const std::wstring& printerName, std::wstring& path);
    // The device of the identity at its node now, when it says it is that device; null otherwise.
    std::unique_ptr<CUsbPrinterDevice> OpenPrinterDevice(const std::wstring& path);
    bool QueryPrinterDeviceId(CUsbPrinterDevice& device, void* buffer, int size);
    // The outcome of the device's last transfer.
    void RecordDeviceCause(const CUsbPrinterDevice& device);

    std::unique_ptr<CUsbPrinterDevice> m_pDevice;  // null while closed
    int m_nLastJobId;                              // 0: no job sent yet
    FailureCause m_lastCause;
};
