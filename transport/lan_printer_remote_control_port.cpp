/*
 * Reaches a printer through its print queue by two routes: protocol calls go to the wrapped LAN
 * port, while whole files become jobs of the queue. Open links the two by looking up the queue's
 * host and giving it to the wrapped port, so it comes before the forwarded calls. SendFile needs
 * only the printer name. Both routes record their outcome in one shared cause, which therefore
 * tells of the latest call that set it.
 */
#include "transport/lan_printer_remote_control_port.h"

#include <optional>

#include "platform/text.h"
#include "transport/print_queue.h"

CLANPrinterRemoteControlPort::CLANPrinterRemoteControlPort(ILANRemoteControlPort* lanPort)
    : m_pLanPort(lanPort), m_nLastJobId(0), m_lastCause(FailureCause::kNone)
{
}

template <typename Result>
Result CLANPrinterRemoteControlPort::Forwarded(Result result)
{
    // The argument is evaluated before this body runs, so the wrapped call has already finished
    // when its cause is read.
    m_lastCause = m_pLanPort->GetLastFailureCause();
    return result;
}

bool FindPrinterHost(const std::wstring& printerName, std::wstring& host)
{
    const std::optional<SPrinterQueue> queue = FindPrinterQueue(printerName);
    return queue && NetworkQueueHost(*queue, host);
}

bool CLANPrinterRemoteControlPort::Open()
{
    if (m_strPrinterName.empty()) {
        return false;
    }
    std::wstring host;
    if (!FindPrinterHost(m_strPrinterName, host)) {
        m_lastCause = QueueLookUpCause();
        return false;
    }
    m_pLanPort->SetAddress(host);
    return Forwarded(m_pLanPort->Open());
}

bool CLANPrinterRemoteControlPort::Close()
{
    // Not passed through Forwarded, so the cause of an earlier failure can still be asked for
    // after closing.
    return m_pLanPort->Close();
}

bool CLANPrinterRemoteControlPort::IsConnected()
{
    return Forwarded(m_pLanPort->IsConnected());
}

bool CLANPrinterRemoteControlPort::EnsureConnected()
{
    return Forwarded(m_pLanPort->EnsureConnected());
}

bool CLANPrinterRemoteControlPort::SendFile(CFile& source, const wchar_t* documentName)
{
    // The job id is written only on success: a failed send leaves the previous job's id in place,
    // and an empty source sets it to 0.
    const bool sent = SubmitRawJob(m_strPrinterName, source, documentName, m_nLastJobId);
    m_lastCause = LastQueueCause();
    return sent;
}

bool CLANPrinterRemoteControlPort::VendorWrite(std::uint16_t request, const void* data, int length)
{
    return Forwarded(m_pLanPort->VendorWrite(request, data, length));
}

int CLANPrinterRemoteControlPort::VendorRead(std::uint16_t request, void* buffer, int length)
{
    return Forwarded(m_pLanPort->VendorRead(request, buffer, length));
}

bool CLANPrinterRemoteControlPort::BulkWrite(const void* data, int length)
{
    return Forwarded(m_pLanPort->BulkWrite(data, length));
}

int CLANPrinterRemoteControlPort::BulkRead(void* buffer, int length)
{
    return Forwarded(m_pLanPort->BulkRead(buffer, length));
}

const wchar_t* CLANPrinterRemoteControlPort::GetName()
{
    return m_strPrinterName.c_str();
}

bool CLANPrinterRemoteControlPort::Lock(std::uint32_t timeoutMilliseconds)
{
    return Forwarded(m_pLanPort->Lock(timeoutMilliseconds));
}

void CLANPrinterRemoteControlPort::Unlock()
{
    m_pLanPort->Unlock();
}

FailureCause CLANPrinterRemoteControlPort::GetLastFailureCause()
{
    return m_lastCause;
}

SendState CLANPrinterRemoteControlPort::GetLastSendState()
{
    // Id 0 gives kUnknown without asking CUPS and leaves the cause alone; any other id replaces
    // the cause, with kNone if the query succeeds.
    return GetJobState(m_nLastJobId, m_lastCause);
}

bool CLANPrinterRemoteControlPort::CancelLastSend()
{
    return CancelJob(m_nLastJobId, m_lastCause);
}

void CLANPrinterRemoteControlPort::SetPrinterName(const std::wstring& name)
{
    // SendFile uses the new name at once, but forwarded calls still go to the old host until the
    // next Open.
    m_strPrinterName = name;
}

int CLANPrinterRemoteControlPort::EnumeratePrinters(const wchar_t* driverName)
{
    m_printers.clear();
    const std::optional<std::vector<SPrinterQueue>> queues = ListPrinterQueues();
    m_lastCause = LastQueueCause();
    // A computer without printers counts as a failure to list, as the LAN controller expects.
    if (!queues || queues->empty()) {
        return -1;
    }
    std::wstring host;
    for (const SPrinterQueue& queue : *queues) {
        // The host is only a test here and is not kept.
        if (UsesDriver(queue, driverName) && NetworkQueueHost(queue, host)) {
            m_printers.push_back(queue.name);
        }
    }
    // Queues that all fail the test give 0, not -1; of three queues of the driver with one on a
    // usb: URI, 2 are listed.
    return static_cast<int>(m_printers.size());
}

const wchar_t* CLANPrinterRemoteControlPort::GetPrinterName(int index) const
{
    return ListedQueueName(m_printers, index);
}
