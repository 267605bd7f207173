#pragma once
// The machine's device interface, opened like a file through the USB printer-class driver: device
// controls for the vendor requests and the device ID, file reads and writes for the bulk pipe.

#include "platform/win32/windows_api.h"

#include <memory>
#include <string>

#include "protocol/failure_cause.h"

// DeviceIoControl, or what a test puts in its place to see the device controls issued.
using DeviceControlFunction = BOOL(WINAPI*)(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                            DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped);
// Puts function in the place of DeviceIoControl for every device; gives back the one replaced.
DeviceControlFunction ReplaceDeviceControl(DeviceControlFunction function);

class CUsbPrinterDevice {
public:
    // Opens the interface path for exclusive reading and writing; null on failure, with its cause.
    // An overlapped device carries each request as overlapped I/O and waits for it to end.
    static std::unique_ptr<CUsbPrinterDevice> Open(const std::wstring& path, bool overlapped, FailureCause& cause);
    ~CUsbPrinterDevice();
    CUsbPrinterDevice(const CUsbPrinterDevice&) = delete;
    CUsbPrinterDevice& operator=(const CUsbPrinterDevice&) = delete;

    // Closes the device; whether the system closed it cleanly.
    bool Close();

    // A device control: the byte count the driver returned, or -1.
    int Control(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize);
    // True when the write succeeded, whatever count the driver took.
    bool Write(const void* data, DWORD length);
    // The count read (0 when nothing was waiting), or -1.
    int Read(void* buffer, DWORD length);

    // kNone after a request that succeeded, else why it failed.
    FailureCause LastFailureCause() const { return m_lastCause; }

private:
    CUsbPrinterDevice(HANDLE device, HANDLE completion);
    // Carries out the request that start begins with the call named and records its outcome.
    template <typename Start>
    bool Carry(const char* call, Start start, DWORD& count);

    HANDLE m_hDevice;
    HANDLE m_hCompletion;  // the event of overlapped requests; null for a device without them
    FailureCause m_lastCause;
};
