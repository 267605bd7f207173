// The printer queues of the Windows print spooler. A queue's device URI is its port name; the
// host of a network queue is that of its Standard TCP/IP port.
#include "transport/print_queue.h"

#include "platform/win32/windows_api.h"

#include <winspool.h>

#include <mutex>
#include <vector>

#include "platform/file.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "trace/trace_log.h"
#include "transport/system_failure_cause.h"
#include "transport/windows/registry_key.h"

namespace {

constexpr int kJobPieceSize = 32768;
constexpr std::string_view kUsbPortPrefix = "USB";
constexpr const wchar_t* kTcpIpPortsKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

thread_local FailureCause t_lastQueueCause = FailureCause::kNone;

bool Fail(FailureCause cause)
{
    t_lastQueueCause = cause;
    return false;
}

// The spooler call that failed just now: its cause, and for the debug log the system's text of it
// with the call and the queue or the job (0: none) it was about.
bool FailWithLastError(const char* call, const std::wstring& printerName, DWORD job = 0)
{
    const DWORD error = GetLastError();
    if (IsTraced(TraceDomain::kCups)) {
        std::string action = call;
        if (!printerName.empty()) {
            action += " " + WideToUtf8(printerName);
        }
        if (job != 0) {
            action += " job " + std::to_string(job);
        }
        TraceSystemNote(TraceDomain::kCups, action, SystemErrorText(error));
    }
    return Fail(CauseOfSystemError(static_cast<int>(error)));
}

bool Succeed()
{
    t_lastQueueCause = FailureCause::kNone;
    return true;
}

class CPrinterHandle {
public:
    CPrinterHandle() = default;
    ~CPrinterHandle()
    {
        if (m_hPrinter) {
            ClosePrinter(m_hPrinter);
        }
    }
    CPrinterHandle(const CPrinterHandle&) = delete;
    CPrinterHandle& operator=(const CPrinterHandle&) = delete;

    bool Open(const std::wstring& printerName)
    {
        return OpenPrinterW(const_cast<wchar_t*>(printerName.c_str()), &m_hPrinter, nullptr) && m_hPrinter;
    }
    HANDLE Get() const { return m_hPrinter; }

private:
    HANDLE m_hPrinter = nullptr;
};

// The queue's full information (level 2) in a buffer that holds its texts too; empty on failure.
std::vector<BYTE> ReadPrinterInformation(const CPrinterHandle& printer)
{
    DWORD size = 0;
    if (GetPrinterW(printer.Get(), 2, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return {};
    }
    std::vector<BYTE> information(size);
    if (!GetPrinterW(printer.Get(), 2, information.data(), size, &size)) {
        return {};
    }
    return information;
}

const PRINTER_INFO_2W& PrinterInformation(const std::vector<BYTE>& buffer)
{
    return *reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
}

std::wstring TextOf(const wchar_t* text)
{
    return text ? text : L"";
}

// The port the named queue prints to; false when the spooler cannot tell.
bool ReadPrinterPort(const std::wstring& printerName, std::wstring& port)
{
    CPrinterHandle printer;
    if (!printer.Open(printerName)) {
        return FailWithLastError("OpenPrinter", printerName);
    }
    const std::vector<BYTE> information = ReadPrinterInformation(printer);
    if (information.empty()) {
        return FailWithLastError("GetPrinter", printerName);
    }
    port = TextOf(PrinterInformation(information).pPortName);
    return Succeed();
}

SPrinterQueue QueueOf(const wchar_t* printerName, const wchar_t* driverName, const std::wstring& port)
{
    SPrinterQueue queue{TextOf(printerName), std::nullopt, WideToUtf8(port)};
    if (driverName && *driverName) {
        queue.makeAndModel = driverName;
    }
    return queue;
}

// The spooler's job ids are those of one queue (under Wine each queue counts from 1), so the ids
// handed out are this process's numbers for the jobs it sent.
struct SSpoolerJob {
    std::wstring printerName;
    DWORD id;
};

std::mutex g_jobsMutex;
std::vector<SSpoolerJob> g_jobs;

int RememberJob(const std::wstring& printerName, DWORD id)
{
    const std::lock_guard<std::mutex> lock(g_jobsMutex);
    g_jobs.push_back({printerName, id});
    return static_cast<int>(g_jobs.size());
}

bool FindJob(int jobId, SSpoolerJob& job)
{
    const std::lock_guard<std::mutex> lock(g_jobsMutex);
    if (jobId <= 0 || static_cast<std::size_t>(jobId) > g_jobs.size()) {
        return false;
    }
    job = g_jobs[static_cast<std::size_t>(jobId) - 1];
    return true;
}

bool WritePiece(HANDLE printer, DWORD job, const char* piece, int count)
{
    for (DWORD offset = 0; offset < static_cast<DWORD>(count);) {
        DWORD written = 0;
        if (!WritePrinter(printer, const_cast<char*>(piece + offset), static_cast<DWORD>(count) - offset, &written)) {
            return FailWithLastError("WritePrinter", {}, job);
        }
        offset += written;
    }
    return true;
}

bool WriteDocument(HANDLE printer, DWORD job, CFile& source)
{
    std::vector<char> piece(kJobPieceSize);
    int count;
    while ((count = source.Read(piece.data(), kJobPieceSize)) > 0) {
        if (!WritePiece(printer, job, piece.data(), count)) {
            return false;
        }
    }
    // A source that cannot be read is not a source that has ended.
    return count == 0 || Fail(FailureCause::kOther);
}

bool CancelSpoolerJob(HANDLE printer, DWORD id)
{
    return SetJobW(printer, id, 0, nullptr, JOB_CONTROL_CANCEL) || FailWithLastError("SetJob cancel", {}, id);
}

// Cancels the job and throws away what was spooled of it, keeping the cause of the failure that
// led here.
void DropJob(HANDLE printer, DWORD id)
{
    const FailureCause cause = t_lastQueueCause;
    CancelSpoolerJob(printer, id);
    AbortPrinter(printer);
    t_lastQueueCause = cause;
}

SendState SendStateOf(DWORD status)
{
    if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE)) {
        return SendState::kDelivered;
    }
    if (status & (JOB_STATUS_ERROR | JOB_STATUS_DELETING | JOB_STATUS_DELETED | JOB_STATUS_BLOCKED_DEVQ)) {
        return SendState::kAborted;
    }
    return SendState::kPending;
}

SendState AskJobState(const SSpoolerJob& job)
{
    CPrinterHandle printer;
    if (!printer.Open(job.printerName)) {
        FailWithLastError("OpenPrinter", job.printerName);
        return SendState::kUnknown;
    }
    DWORD size = 0;
    GetJobW(printer.Get(), job.id, 1, nullptr, 0, &size);
    std::vector<BYTE> information(size);
    if (size == 0 || !GetJobW(printer.Get(), job.id, 1, information.data(), size, &size)) {
        FailWithLastError("GetJob", job.printerName, job.id);
        return SendState::kUnknown;
    }
    Succeed();
    return SendStateOf(reinterpret_cast<const JOB_INFO_1W*>(information.data())->Status);
}

bool CancelKnownJob(const SSpoolerJob& job)
{
    CPrinterHandle printer;
    if (!printer.Open(job.printerName)) {
        return FailWithLastError("OpenPrinter", job.printerName);
    }
    return CancelSpoolerJob(printer.Get(), job.id) && Succeed();
}

} // namespace

bool IsUsbPrinterQueue(const SPrinterQueue& queue)
{
    return queue.deviceUri.starts_with(kUsbPortPrefix);
}

bool NetworkQueueHost(const SPrinterQueue& queue, std::wstring& host)
{
    const std::wstring port = Utf8ToWide(queue.deviceUri);
    // A port name never leads to a key outside the ports' own.
    CRegistryKey key;
    if (port.empty() || port.find(L'\\') != std::wstring::npos ||
        !key.Open(HKEY_LOCAL_MACHINE, kTcpIpPortsKey + port)) {
        return false;
    }
    std::wstring text;
    for (const wchar_t* value : {L"HostName", L"IPAddress"}) {
        if (key.ReadText(value, text) && !text.empty()) {
            host = text;
            return true;
        }
    }
    return false;
}

std::optional<std::vector<SPrinterQueue>> ListPrinterQueues()
{
    DWORD size = 0;
    DWORD count = 0;
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &size, &count)) {
        // No printers at all.
        Fail(FailureCause::kNoDevice);
        return std::nullopt;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        FailWithLastError("EnumPrinters", {});
        return std::nullopt;
    }
    std::vector<BYTE> buffer(size);
    std::vector<SPrinterQueue> queues;
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), size, &size, &count)) {
        return queues;
    }
    const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    std::wstring port;
    for (DWORD i = 0; i < count; ++i) {
        // The port as the queue itself gives it; a queue that cannot be asked is passed over.
        if (entries[i].pPrinterName && ReadPrinterPort(entries[i].pPrinterName, port)) {
            queues.push_back(QueueOf(entries[i].pPrinterName, entries[i].pDriverName, port));
        }
    }
    Succeed();
    return queues;
}

std::optional<SPrinterQueue> FindPrinterQueue(const std::wstring& name)
{
    CPrinterHandle printer;
    if (!printer.Open(name)) {
        FailWithLastError("OpenPrinter", name);
        return std::nullopt;
    }
    const std::vector<BYTE> information = ReadPrinterInformation(printer);
    if (information.empty()) {
        FailWithLastError("GetPrinter", name);
        return std::nullopt;
    }
    const PRINTER_INFO_2W& entry = PrinterInformation(information);
    Succeed();
    return QueueOf(entry.pPrinterName, entry.pDriverName, TextOf(entry.pPortName));
}

// A document cut short is thrown away rather than ended, so that no part of it ever reaches the
// machine; a job the spooler could not deliver is cancelled, so that it never arrives late.
bool SubmitRawJob(const std::wstring& printerName, CFile& source, const std::wstring& jobName, int& jobId)
{
    CPrinterHandle printer;
    if (!printer.Open(printerName)) {
        return FailWithLastError("OpenPrinter", printerName);
    }
    DOC_INFO_1W document{const_cast<wchar_t*>(jobName.c_str()), nullptr, const_cast<wchar_t*>(L"RAW")};
    const DWORD spoolerJob = StartDocPrinterW(printer.Get(), 1, reinterpret_cast<BYTE*>(&document));
    StartPagePrinter(printer.Get());
    const bool written = WriteDocument(printer.Get(), spoolerJob, source);
    EndPagePrinter(printer.Get());
    if (!written) {
        DropJob(printer.Get(), spoolerJob);
        return false;
    }
    if (!EndDocPrinter(printer.Get())) {
        FailWithLastError("EndDocPrinter", printerName);
        DropJob(printer.Get(), spoolerJob);
        return false;
    }
    jobId = RememberJob(printerName, spoolerJob);
    return Succeed();
}

SendState GetJobState(int jobId, FailureCause& cause)
{
    SSpoolerJob job;
    if (!FindJob(jobId, job)) {
        return SendState::kUnknown;
    }
    const SendState state = AskJobState(job);
    cause = t_lastQueueCause;
    return state;
}

bool CancelJob(int jobId, FailureCause& cause)
{
    SSpoolerJob job;
    if (!FindJob(jobId, job)) {
        return false;
    }
    const bool cancelled = CancelKnownJob(job);
    cause = t_lastQueueCause;
    return cancelled;
}

FailureCause LastQueueCause()
{
    return t_lastQueueCause;
}
