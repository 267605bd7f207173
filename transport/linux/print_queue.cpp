#include "transport/print_queue.h"
#include "transport/linux/network_device_uri.h"

#include <array>
#include <cups/cups.h>
#include <memory>
#include <span>

#include "platform/file.h"
#include "platform/text.h"
#include "trace/trace_log.h"

namespace {

// One piece of a job's document: read from the source and written to CUPS at a time.
constexpr int kJobPieceSize = 32768;
constexpr int kConnectTimeoutMilliseconds = 30000;

// What a USB printer port became: CUPS names the queue's device by a URI of the usb scheme,
// written in lower case as its backend is named.
constexpr std::string_view kUsbDeviceUriPrefix = "usb:";
constexpr std::string_view kNetworkDeviceScheme = "socket";

const char* const kQueueAttributes[] = {"printer-name", "printer-make-and-model", "device-uri"};
const char* const kAcceptingAttributes[] = {"printer-is-accepting-jobs"};
const char* const kJobStateAttributes[] = {"job-state"};

struct SHttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using CupsConnection = std::unique_ptr<http_t, SHttpClose>;

struct SIppDelete {
    void operator()(ipp_t* message) const { ippDelete(message); }
};
using IppMessage = std::unique_ptr<ipp_t, SIppDelete>;

// libcups keeps its last error per thread, and so do the functions below.
thread_local FailureCause t_lastQueueCause = FailureCause::kNone;

FailureCause CauseOfLastRequest()
{
    switch (cupsLastError()) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        return FailureCause::kRefused;
    case IPP_STATUS_ERROR_NOT_FOUND:
        return FailureCause::kNoDevice;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return FailureCause::kSchedulerStopped;
    case IPP_STATUS_ERROR_TIMEOUT:
        return FailureCause::kTimedOut;
    default:
        return FailureCause::kOther;
    }
}

// Keeps the cause for LastQueueCause; false, the result of a failed call.
bool Fail(FailureCause cause)
{
    t_lastQueueCause = cause;
    return false;
}

// What CUPS said about the last request on this thread, for the debug log: the operation and what
// it was about.
void NoteLastRequest(const char* operation, const std::string& subject)
{
    if (IsTraced(TraceDomain::kCups)) {
        TraceSystemNote(TraceDomain::kCups, std::string(operation) + " " + subject, cupsLastErrorString());
    }
}

bool FailWithLastRequest(const char* operation, const std::string& subject)
{
    NoteLastRequest(operation, subject);
    return Fail(CauseOfLastRequest());
}

std::string JobSubject(int jobId)
{
    return "job " + std::to_string(jobId);
}

// A connection of our own, so that a job whose document is cut short can be dropped with it
// without disturbing anything else the process asks CUPS. A scheduler that cannot be reached is
// the cause of the call's failure.
CupsConnection Connect()
{
    CupsConnection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                     kConnectTimeoutMilliseconds, nullptr));
    t_lastQueueCause = http ? FailureCause::kNone : FailureCause::kSchedulerStopped;
    if (!http) {
        NoteLastRequest("httpConnect2", cupsServer());
    }
    return http;
}

// Whether the last request on this thread succeeded.
bool LastRequestSucceeded()
{
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

std::string PrinterUri(const std::string& printerName)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     printerName.c_str());
    return uri;
}

void RequestAttributes(ipp_t* request, std::span<const char* const> attributes)
{
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(attributes.size()), nullptr, attributes.data());
}

// A request about one job, made as the user who created it.
ipp_t* NewJobRequest(ipp_op_t operation, int jobId)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", jobId);
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

SendState SendStateOf(ipp_jstate_t state)
{
    switch (state) {
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_PROCESSING:
        return SendState::kPending;
    case IPP_JSTATE_COMPLETED:
        return SendState::kDelivered;
    case IPP_JSTATE_STOPPED:
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
        return SendState::kAborted;
    }
    return SendState::kUnknown;
}

SendState AskJobState(int jobId)
{
    CupsConnection http = Connect();
    if (!http) {
        return SendState::kUnknown;
    }
    ipp_t* request = NewJobRequest(IPP_OP_GET_JOB_ATTRIBUTES, jobId);
    RequestAttributes(request, kJobStateAttributes);
    IppMessage response(cupsDoRequest(http.get(), request, "/"));
    if (!response || !LastRequestSucceeded()) {
        FailWithLastRequest("Get-Job-Attributes", JobSubject(jobId));
        return SendState::kUnknown;
    }
    ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    if (!state) {
        Fail(FailureCause::kBadReply);
        return SendState::kUnknown;
    }
    return SendStateOf(static_cast<ipp_jstate_t>(ippGetInteger(state, 0)));
}

bool CancelQueuedJob(int jobId)
{
    CupsConnection http = Connect();
    if (!http) {
        return false;
    }
    ippDelete(cupsDoRequest(http.get(), NewJobRequest(IPP_OP_CANCEL_JOB, jobId), "/"));
    return LastRequestSucceeded() || FailWithLastRequest("Cancel-Job", JobSubject(jobId));
}

IppMessage GetPrinterAttributes(http_t* http, const std::string& printerName,
                                std::span<const char* const> attributes)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printerName).c_str());
    RequestAttributes(request, attributes);
    IppMessage response(cupsDoRequest(http, request, "/"));
    if (!LastRequestSucceeded()) {
        FailWithLastRequest("Get-Printer-Attributes", printerName);
        return nullptr;
    }
    return response;
}

std::string TextOf(ipp_attribute_t* attribute)
{
    const char* text = ippGetString(attribute, 0, nullptr);
    return text ? text : "";
}

// Reads the printer group that begins at attribute and leaves attribute after it. Nullopt for a
// group without a printer name.
std::optional<SPrinterQueue> ReadQueue(ipp_t* response, ipp_attribute_t*& attribute)
{
    std::optional<std::string> name;
    SPrinterQueue queue;
    for (; attribute && ippGetGroupTag(attribute) == IPP_TAG_PRINTER; attribute = ippNextAttribute(response)) {
        const std::string attributeName = ippGetName(attribute);
        if (attributeName == "printer-name") {
            name = TextOf(attribute);
        } else if (attributeName == "printer-make-and-model") {
            // An empty make-and-model (a driver without a model name) names no driver either.
            const std::string makeAndModel = TextOf(attribute);
            if (!makeAndModel.empty()) {
                queue.makeAndModel = Utf8ToWide(makeAndModel);
            }
        } else if (attributeName == "device-uri") {
            queue.deviceUri = TextOf(attribute);
        }
    }
    if (!name) {
        return std::nullopt;
    }
    queue.name = Utf8ToWide(*name);
    return queue;
}

// Every printer group of the response, in its order.
std::vector<SPrinterQueue> ReadQueues(ipp_t* response)
{
    std::vector<SPrinterQueue> queues;
    ipp_attribute_t* attribute = ippFirstAttribute(response);
    while (attribute) {
        if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
            attribute = ippNextAttribute(response);
            continue;
        }
        if (std::optional<SPrinterQueue> queue = ReadQueue(response, attribute)) {
            queues.push_back(std::move(*queue));
        }
    }
    return queues;
}

// CUPS takes no document without data, so an empty source is checked for what CUPS would have
// told a job: that the queue exists and accepts jobs. The machine gets what an empty job would
// give it: nothing.
bool IsAcceptingJobs(http_t* http, const std::string& printerName)
{
    IppMessage response = GetPrinterAttributes(http, printerName, kAcceptingAttributes);
    if (!response) {
        return false;
    }
    ipp_attribute_t* accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    return (accepting && ippGetBoolean(accepting, 0)) || Fail(FailureCause::kRefused);
}

// Streams the document of the job, beginning with the piece already read. False, with the
// document left unfinished, when CUPS refuses a piece or the source cannot be read.
bool SendDocument(http_t* http, const std::string& printerName, int jobId, const std::string& jobName,
                  CFile& source, std::span<char> piece, int count)
{
    if (cupsStartDocument(http, printerName.c_str(), jobId, jobName.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        return FailWithLastRequest("Send-Document", JobSubject(jobId));
    }
    while (count > 0) {
        if (cupsWriteRequestData(http, piece.data(), static_cast<std::size_t>(count)) != HTTP_STATUS_CONTINUE) {
            return FailWithLastRequest("Send-Document", JobSubject(jobId));
        }
        count = source.Read(piece.data(), static_cast<int>(piece.size()));
    }
    if (count != 0) {
        return Fail(FailureCause::kOther);
    }
    return cupsFinishDocument(http, printerName.c_str()) <= IPP_STATUS_OK_CONFLICTING ||
           FailWithLastRequest("Send-Document", JobSubject(jobId));
}

// Leaves the cause of the failure that led to it as it is.
void DropUnfinishedJob(int jobId)
{
    const FailureCause cause = t_lastQueueCause;
    CancelQueuedJob(jobId);
    t_lastQueueCause = cause;
}

// The password callback of the administration requests: never a prompt.
const char* DeclinePassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

bool IsRefusedForRights(ipp_status_t status)
{
    return status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED
        || status == IPP_STATUS_ERROR_NOT_AUTHENTICATED || status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
}

ipp_t* NewAddPrinterRequest(const SNewPrinterQueue& queue)
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(WideToUtf8(queue.name)).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, queue.deviceUri.c_str());
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    return request;
}

} // namespace

bool IsUsbPrinterQueue(const SPrinterQueue& queue)
{
    return queue.deviceUri.starts_with(kUsbDeviceUriPrefix);
}

bool ParseNetworkDeviceUri(const std::string& deviceUri, std::wstring& host)
{
    char scheme[HTTP_MAX_URI];
    char userName[HTTP_MAX_URI];
    char hostName[HTTP_MAX_URI];
    char resource[HTTP_MAX_URI];
    int port = 0;
    // Positive results are warnings about URIs that are still usable.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof scheme, userName, sizeof userName,
                        hostName, sizeof hostName, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        scheme != kNetworkDeviceScheme || hostName[0] == '\0') {
        return false;
    }
    host = Utf8ToWide(hostName);
    return true;
}

bool NetworkQueueHost(const SPrinterQueue& queue, std::wstring& host)
{
    return ParseNetworkDeviceUri(queue.deviceUri, host);
}

std::optional<std::vector<SPrinterQueue>> ListPrinterQueues()
{
    CupsConnection http = Connect();
    if (!http) {
        return std::nullopt;
    }
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    // The scheduler's own queues only, none it merely learnt of from the network.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type", 0);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type-mask", CUPS_PRINTER_REMOTE);
    RequestAttributes(request, kQueueAttributes);
    IppMessage response(cupsDoRequest(http.get(), request, "/"));
    // A scheduler without queues answers that it found none.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        return std::vector<SPrinterQueue>();
    }
    if (!response || !LastRequestSucceeded()) {
        FailWithLastRequest("CUPS-Get-Printers", cupsServer());
        return std::nullopt;
    }
    return ReadQueues(response.get());
}

std::optional<SPrinterQueue> FindPrinterQueue(const std::wstring& name)
{
    CupsConnection http = Connect();
    if (!http) {
        return std::nullopt;
    }
    IppMessage response = GetPrinterAttributes(http.get(), WideToUtf8(name), kQueueAttributes);
    if (!response) {
        return std::nullopt;
    }
    std::vector<SPrinterQueue> queues = ReadQueues(response.get());
    if (queues.empty()) {
        Fail(FailureCause::kNoDevice);
        return std::nullopt;
    }
    return std::move(queues.front());
}

bool SubmitRawJob(const std::wstring& printerName, CFile& source, const std::wstring& jobName, int& jobId)
{
    std::array<char, kJobPieceSize> piece;
    const int count = source.Read(piece.data(), kJobPieceSize);
    if (count < 0) {
        return Fail(FailureCause::kOther);
    }
    CupsConnection http = Connect();
    if (!http) {
        return false;
    }
    const std::string printer = WideToUtf8(printerName);
    if (count == 0) {
        if (!IsAcceptingJobs(http.get(), printer)) {
            return false;
        }
        jobId = 0;
        return true;
    }
    const std::string title = WideToUtf8(jobName);
    const int created = cupsCreateJob(http.get(), printer.c_str(), title.c_str(), 0, nullptr);
    if (created == 0) {
        return FailWithLastRequest("Create-Job", printer);
    }
    if (SendDocument(http.get(), printer, created, title, source, piece, count)) {
        jobId = created;
        return true;
    }
    // Dropping the connection drops the unfinished document with it; the job is then cancelled so
    // that nothing of a partly sent document is ever printed.
    http.reset();
    DropUnfinishedJob(created);
    return false;
}

SendState GetJobState(int jobId, FailureCause& cause)
{
    if (jobId == 0) {
        return SendState::kUnknown;
    }
    const SendState state = AskJobState(jobId);
    cause = t_lastQueueCause;
    return state;
}

bool CancelJob(int jobId, FailureCause& cause)
{
    if (jobId == 0) {
        return false;
    }
    const bool cancelled = CancelQueuedJob(jobId);
    cause = t_lastQueueCause;
    return cancelled;
}

QueueChange AddPrinterQueue(const SNewPrinterQueue& queue)
{
    CupsConnection http = Connect();
    if (!http) {
        return QueueChange::kFailed;
    }
    cupsSetPasswordCB2(DeclinePassword, nullptr);
    IppMessage response(cupsDoFileRequest(http.get(), NewAddPrinterRequest(queue), "/admin/", queue.ppdPath.c_str()));
    cupsSetPasswordCB2(nullptr, nullptr);
    if (LastRequestSucceeded()) {
        return QueueChange::kDone;
    }
    const std::string name = WideToUtf8(queue.name);
    if (IsRefusedForRights(cupsLastError())) {
        NoteLastRequest("CUPS-Add-Modify-Printer", name);
        t_lastQueueCause = FailureCause::kRefused;
        return QueueChange::kNotAllowed;
    }
    FailWithLastRequest("CUPS-Add-Modify-Printer", name);
    return QueueChange::kFailed;
}

FailureCause LastQueueCause()
{
    return t_lastQueueCause;
}
