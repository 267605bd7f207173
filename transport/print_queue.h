#pragma once
// The computer's printer queues, as the print spooler knows them, and raw jobs to them.
//
// On Linux the spooler is CUPS: the server libcups finds for the process (CUPS_SERVER, client.conf,
// or the local scheduler), whose texts are UTF-8. On Windows it is the Windows print spooler, and a
// queue's device URI is its port name.

#include <optional>
#include <string>
#include <vector>

#include "protocol/failure_cause.h"
#include "protocol/send_state.h"

class CFile;

struct SPrinterQueue {
    std::wstring name;                         // printer-name
    std::optional<std::wstring> makeAndModel;  // printer-make-and-model; absent when the queue has none (or an empty one)
    std::string deviceUri;                     // device-uri, as CUPS stores it

    bool operator==(const SPrinterQueue&) const = default;
};

// Whether the queue's make-and-model is the driver name, case ignored; every queue uses a null
// driver name, and a queue without a make-and-model uses no named driver.
bool UsesDriver(const SPrinterQueue& queue, const wchar_t* driverName);

// Whether the queue prints to a USB printer port.
bool IsUsbPrinterQueue(const SPrinterQueue& queue);
// The network host the queue prints to; false when its port names none.
bool NetworkQueueHost(const SPrinterQueue& queue, std::wstring& host);

// Entry index of a listing of queue names; null outside it.
const wchar_t* ListedQueueName(const std::vector<std::wstring>& names, int index);

// Every queue CUPS holds, in CUPS's order (its own queues, not those it merely browses); nullopt
// when CUPS cannot be asked.
std::optional<std::vector<SPrinterQueue>> ListPrinterQueues();
// The queue of that name; nullopt when CUPS cannot be asked or has no such queue.
std::optional<SPrinterQueue> FindPrinterQueue(const std::wstring& name);
// Submits the source, from its current position to its end, as one raw job (no filters) named
// jobName, streamed in pieces. True only when CUPS accepted the whole document (on Windows: when
// the spooler took the job at its end); a source that cannot be read fails the job, which is
// cancelled. CUPS takes no empty document: there an empty source queues no job and gives whether
// the queue accepts jobs; the Windows spooler takes an empty job. On success jobId is the job
// created (0 for no job); a failure leaves it as it was.
bool SubmitRawJob(const std::wstring& printerName, CFile& source, const std::wstring& jobName, int& jobId);
// The same, for a port's SendFile: a null document name names the job "RemoteController".
bool SubmitRawJob(const std::wstring& printerName, CFile& source, const wchar_t* documentName, int& jobId);
// The state of the job; kUnknown when CUPS cannot be asked or no longer knows the job. Job 0 (none)
// is kUnknown without asking, and leaves cause as it was; otherwise cause is the request's.
SendState GetJobState(int jobId, FailureCause& cause);
// Cancels the job while it is pending, held or processing. False for job 0 (cause left as it was)
// and when CUPS cannot be asked or refuses, as it does for a job that has ended.
bool CancelJob(int jobId, FailureCause& cause);

// A new queue: enabled and accepting jobs, for the device URI, set up with the PPD file.
struct SNewPrinterQueue {
    std::wstring name;
    std::string deviceUri;
    std::string ppdPath;
};

enum class QueueChange { kDone, kNotAllowed, kFailed };

// Asks the scheduler to create the queue (CUPS-Add-Modify-Printer, which changes a queue of that
// name when there is one: give a free name). kNotAllowed when the scheduler refuses this user the
// right to; nothing is asked on the terminal, so a password the scheduler wants counts as refused.
// kFailed for anything else, with its cause for LastQueueCause.
QueueChange AddPrinterQueue(const SNewPrinterQueue& queue);

// Why the last of the calls above made on this thread failed (kNoDevice: no such queue); kNone
// after one that succeeded.
FailureCause LastQueueCause();
// Why a look-up of a queue's device through the last call failed: its cause, or kNoDevice when
// CUPS answered, so that the queue names no device of the kind looked for.
FailureCause QueueLookUpCause();
