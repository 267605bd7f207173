/*
 * Helpers over a queue record, a listing or the last queue call's result; the spooler is reached
 * only through the functions they pass on to.
 */
#include "transport/print_queue.h"

#include "platform/text.h"
#include "protocol/remote_control_port.h"

bool UsesDriver(const SPrinterQueue& queue, const wchar_t* driverName)
{
    return driverName == nullptr || (queue.makeAndModel && EqualsIgnoringCase(*queue.makeAndModel, driverName));
}

const wchar_t* ListedQueueName(const std::vector<std::wstring>& names, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
        return nullptr;
    }
    return names[static_cast<std::size_t>(index)].c_str();
}

bool SubmitRawJob(const std::wstring& printerName, CFile& source, const wchar_t* documentName, int& jobId)
{
    // The std::wstring selects the other overload; passing the pointer on would call this function
    // again without end.
    return SubmitRawJob(printerName, source, std::wstring(documentName != nullptr ? documentName : kDefaultDocumentName),
                        jobId);
}

FailureCause QueueLookUpCause()
{
    const FailureCause cause = LastQueueCause();
    return cause == FailureCause::kNone ? FailureCause::kNoDevice : cause;
}

