/*
 * Wraps one Win32 device handle so that Control, Write and Read behave as blocking calls whether
 * or not the handle is overlapped. Each passes a lambda that starts its request to Carry, which
 * supplies the count or the OVERLAPPED, waits for the end and leaves the outcome in m_lastCause.
 * The overlapped requests of a device share one event, so they must run one at a time. Device
 * controls go through g_deviceControl, a pointer shared by all devices.
 */
#include "transport/windows/usb_printer_device.h"

#include "platform/system_error.h"
#include "platform/text.h"
#include "trace/trace_log.h"
#include "transport/system_failure_cause.h"

namespace {

DeviceControlFunction g_deviceControl = DeviceIoControl;

// The cause of a call's error; the debug log gets the system's text of it, with the call and what
// it was about.
FailureCause CauseOfFailedCall(DWORD error, const char* call, const std::wstring& subject = {})
{
    // Tested first so that the system's text is not looked up and converted when nobody traces
    // USB.
    if (IsTraced(TraceDomain::kUsb)) {
        TraceSystemNote(TraceDomain::kUsb, subject.empty() ? std::string(call) : call + (" " + WideToUtf8(subject)),
                        SystemErrorText(error));
    }
    return CauseOfSystemError(static_cast<int>(error));
}

} // namespace

DeviceControlFunction ReplaceDeviceControl(DeviceControlFunction function)
{
    const DeviceControlFunction replaced = g_deviceControl;
    g_deviceControl = function;
    return replaced;
}

std::unique_ptr<CUsbPrinterDevice> CUsbPrinterDevice::Open(const std::wstring& path, bool overlapped,
                                                           FailureCause& cause)
{
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (overlapped ? FILE_FLAG_OVERLAPPED : 0);
    // The share mode of 0 makes the open exclusive: another open of the same path fails for as
    // long as this handle lives.
    const HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                                      nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        cause = CauseOfFailedCall(GetLastError(), "CreateFile", path);
        return nullptr;
    }
    HANDLE completion = nullptr;
    if (overlapped && !(completion = CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
        // The error is read before CloseHandle, which may overwrite it.
        cause = CauseOfFailedCall(GetLastError(), "CreateEvent");
        CloseHandle(device);
        return nullptr;
    }
    cause = FailureCause::kNone;
    return std::unique_ptr<CUsbPrinterDevice>(new CUsbPrinterDevice(device, completion));
}

CUsbPrinterDevice::CUsbPrinterDevice(HANDLE device, HANDLE completion)
    : m_hDevice(device), m_hCompletion(completion), m_lastCause(FailureCause::kNone)
{
}

CUsbPrinterDevice::~CUsbPrinterDevice()
{
    Close();
}

bool CUsbPrinterDevice::Close()
{
    // Both handles are reset once closed, so the destructor may run after an explicit Close; a
    // second Close returns true.
    if (m_hCompletion) {
        CloseHandle(m_hCompletion);
        m_hCompletion = nullptr;
    }
    if (m_hDevice == INVALID_HANDLE_VALUE) {
        return true;
    }
    const bool closed = CloseHandle(m_hDevice);
    m_hDevice = INVALID_HANDLE_VALUE;
    return closed;
}

// The caller's buffers must outlive an overlapped request, so it is waited for here.
template <typename Start>
bool CUsbPrinterDevice::Carry(const char* call, Start start, DWORD& count)
{
    count = 0;
    bool done;
    if (!m_hCompletion) {
        done = start(&count, nullptr);
    } else {
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_hCompletion;
        // An overlapped start either succeeds at once or fails with ERROR_IO_PENDING; both go on
        // to GetOverlappedResult, which blocks and fills in count. Returning earlier would leave
        // the system writing to an OVERLAPPED that is gone from the stack.
        done = (start(nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING) &&
               GetOverlappedResult(m_hDevice, &overlapped, &count, TRUE);
    }
    m_lastCause = done ? FailureCause::kNone : CauseOfFailedCall(GetLastError(), call);
    return done;
}

int CUsbPrinterDevice::Control(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize)
{
    DWORD count;
    const bool done = Carry(
        "DeviceIoControl",
        [&](DWORD* returned, OVERLAPPED* overlapped) {
            return g_deviceControl(m_hDevice, code, const_cast<void*>(input), inputSize, output, outputSize, returned,
                                   overlapped);
        },
        count);
    // A control that returns no bytes gives 0, so success is a result of 0 or more.
    return done ? static_cast<int>(count) : -1;
}

bool CUsbPrinterDevice::Write(const void* data, DWORD length)
{
    DWORD count;
    return Carry(
        "WriteFile",
        [&](DWORD* written, OVERLAPPED* overlapped) { return WriteFile(m_hDevice, data, length, written, overlapped); },
        count);
}

int CUsbPrinterDevice::Read(void* buffer, DWORD length)
{
    DWORD count;
    const bool done = Carry(
        "ReadFile",
        [&](DWORD* read, OVERLAPPED* overlapped) { return ReadFile(m_hDevice, buffer, length, read, overlapped); },
        count);
    return done ? static_cast<int>(count) : -1;
}
