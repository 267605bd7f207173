/*
 * Stands in front of another port, passes calls on to it and describes them in trace events while
 * the trace domain is on. The wrapped port acts first, the event is built from the outcome, and
 * the caller gets the result unchanged. Wrap has to name the port before any other call. The
 * recorder follows the byte-order probe as it passes, because it needs the order to split status
 * replies into fields, and it lets a file be read through a measuring wrapper to record its size
 * and CRC-32.
 */
#include "protocol/tracing_remote_control_port.h"

#include "platform/crc32.h"
#include "platform/file.h"
#include "platform/text.h"
#include "protocol/remote_controller.h"
#include "protocol/remote_request.h"
#include "protocol/state_word.h"

namespace {

// A source read through on its way to the port, counting its bytes and their CRC-32.
class CMeasuredFile final : public CFile {
public:
    // Keeps only a reference, so the source has to outlive this object.
    explicit CMeasuredFile(CFile& source) : m_source(source) {}

    int Read(void* buffer, int count) override
    {
        const int got = m_source.Read(buffer, count);
        if (got > 0) {
            m_nSize += static_cast<std::uint64_t>(got);
            // The sum so far goes back in as the third argument, so the pieces continue one CRC. A
            // result of 0 or below adds nothing.
            m_dwCrc = Crc32(buffer, static_cast<std::size_t>(got), m_dwCrc);
        }
        return got;
    }
    std::wstring GetFilePath() const override { return m_source.GetFilePath(); }

    // What was read; a port that hands over the path instead reads nothing here, and then the file
    // at the path is measured.
    void Measure(std::uint64_t& size, std::uint32_t& crc) const
    {
        size = m_nSize;
        crc = m_dwCrc;
        // Bytes that were read settle the matter. Without a path there is nothing else to measure,
        // and both values stay 0.
        if (m_nSize != 0 || GetFilePath().empty()) {
            return;
        }
        CDiskFile file;
        // If the file cannot be opened, size and CRC are reported as 0; the send itself is not
        // affected.
        if (!file.Open(GetFilePath())) {
            return;
        }
        // A second wrapper does the counting inside Read, which is why the loop below has no body.
        // The file is opened anew, so the source's own position does not move.
        CMeasuredFile whole(file);
        char buffer[32768];
        while (whole.Read(buffer, sizeof buffer) > 0) {
        }
        size = whole.m_nSize;
        crc = whole.m_dwCrc;
    }

private:
    CFile& m_source;
    std::uint64_t m_nSize = 0;
    std::uint32_t m_dwCrc = 0;
};

const char* SendStateName(SendState state)
{
    switch (state) {
    case SendState::kPending:
        return "pending";
    case SendState::kDelivered:
        return "delivered";
    case SendState::kAborted:
        return "aborted";
    case SendState::kUnknown:
        break;
    }
    return "unknown";
}

} // namespace

// Stores the pointer without taking ownership. The byte order and the cached name of the previous
// port remain: the name is compared again at the next event, the order changes with the next full
// probe reply.
void CTracingRemoteControlPort::Wrap(IRemoteControlPort* port, const char* kind, TraceDomain domain)
{
    m_pPort = port;
    m_szKind = kind;
    m_domain = domain;
}

CTraceEvent& CTracingRemoteControlPort::Describe(CTraceEvent& event, const char* operation)
{
    return event.Text("port", m_szKind).Text("name", NameInUtf8()).Text("op", operation);
}

const std::string& CTracingRemoteControlPort::NameInUtf8()
{
    const wchar_t* name = m_pPort->GetName();
    const std::wstring_view current = name != nullptr ? name : L"";
    // Converts only when the name has changed, since each event asks for it. A null name counts as
    // an empty one.
    if (current != m_strName) {
        m_strName = current;
        m_strNameUtf8 = WideToUtf8(m_strName);
    }
    return m_strNameUtf8;
}

void CTracingRemoteControlPort::AddResult(CTraceEvent& event, bool succeeded)
{
    event.Flag("ok", succeeded);
    if (!succeeded) {
        // A call that was refused before reaching for the machine leaves the port's cause as it
        // was, so the key can stem from an earlier attempt.
        event.Text("cause", FailureCauseKey(m_pPort->GetLastFailureCause()));
    }
}

// The forwarded call is made while the arguments are evaluated, so it happens whether or not the
// domain is traced. Handing succeeded back lets callers forward, record and return in one
// statement.
bool CTracingRemoteControlPort::RecordResult(const char* operation, bool succeeded)
{
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        Describe(event, operation);
        AddResult(event, succeeded);
    }
    return succeeded;
}

// Needs all 8 reply bytes. It uses the controller's own conversion, so the trace shows the values
// the controller acts on: state 0x81320500 gives mode 8, phase 1, progress 50 and unit 5.
void CTracingRemoteControlPort::AddStatus(CTraceEvent& event, const unsigned char* reply)
{
    const RemoteStatus status = StatusFromReply(reply, m_bSwapBytes);
    event.HexNumber("state", status.state)
        .HexNumber("flags", status.flags)
        .Number("mode", StateMode(status.state))
        .Number("phase", StatePhase(status.state))
        .Number("unit", StateUnit(status.state))
        .Number("progress", StateProgress(status.state));
}

bool CTracingRemoteControlPort::Open()
{
    return RecordResult("open", m_pPort->Open());
}

bool CTracingRemoteControlPort::Close()
{
    const bool closed = m_pPort->Close();
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        // Only the flag is recorded: the port's cause tells of attempts to reach the machine and
        // could belong to an earlier call.
        Describe(event, "close").Flag("ok", closed);
    }
    return closed;
}

bool CTracingRemoteControlPort::IsConnected()
{
    return RecordResult("is-connected", m_pPort->IsConnected());
}

bool CTracingRemoteControlPort::EnsureConnected()
{
    return RecordResult("ensure-connected", m_pPort->EnsureConnected());
}

bool CTracingRemoteControlPort::SendFile(CFile& source, const wchar_t* documentName)
{
    // Without a trace the port gets the source itself, which spares the CRC work on each piece.
    if (!IsTraced(m_domain)) {
        return m_pPort->SendFile(source, documentName);
    }
    CMeasuredFile measured(source);
    const bool sent = m_pPort->SendFile(measured, documentName);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // Has to follow the send, because the totals grow as the port reads. After a broken transfer
    // they tell how much was read, not the size of the whole file.
    measured.Measure(size, crc);
    CTraceEvent event(m_domain, "port");
    Describe(event, "send-file");
    event.Text("document", documentName != nullptr ? documentName : kDefaultDocumentName)
        .Number("size", static_cast<long long>(size))
        .HexNumber("crc32", crc);
    AddResult(event, sent);
    return sent;
}

bool CTracingRemoteControlPort::VendorWrite(std::uint16_t request, const void* data, int length)
{
    const bool written = m_pPort->VendorWrite(request, data, length);
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        Describe(event, "vendor-write");
        // Null data or a length below 1 is recorded as no bytes, as for the bare requests that
        // Query makes.
        event.Number("request", request).Hex("sent", data, data != nullptr && length > 0 ? length : 0);
        AddResult(event, written);
    }
    return written;
}

int CTracingRemoteControlPort::VendorRead(std::uint16_t request, void* buffer, int length)
{
    const int count = m_pPort->VendorRead(request, buffer, length);
    const auto* reply = static_cast<const unsigned char*>(buffer);
    // Noted even while nothing is traced, so that status replies are split correctly when tracing
    // starts later without a new probe. The test matches the controller's, which keeps both flags
    // in step.
    if (request == kRequestByteOrder && count == 4) {
        m_bSwapBytes = ProbeSwapsBytes(reply);
    }
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        Describe(event, "vendor-read");
        // Only the bytes received are recorded; the rest of the buffer did not come from the
        // machine.
        event.Number("request", request).Number("length", length).Hex("received", reply, count > 0 ? count : 0);
        event.Number("result", count);
        if (count < 0) {
            event.Text("cause", FailureCauseKey(m_pPort->GetLastFailureCause()));
        }
        // A shorter status reply appears only as raw bytes, because splitting it would read past
        // what arrived.
        if (request == kRequestStatus && count == 8) {
            AddStatus(event, reply);
        }
    }
    return count;
}

bool CTracingRemoteControlPort::BulkWrite(const void* data, int length)
{
    const bool written = m_pPort->BulkWrite(data, length);
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        Describe(event, "bulk-write");
        event.Hex("sent", data, data != nullptr && length > 0 ? length : 0);
        AddResult(event, written);
    }
    return written;
}

int CTracingRemoteControlPort::BulkRead(void* buffer, int length)
{
    const int count = m_pPort->BulkRead(buffer, length);
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        Describe(event, "bulk-read");
        event.Number("length", length).Hex("received", buffer, count > 0 ? count : 0).Number("result", count);
        // 0 means that nothing was waiting, which is no failure, so only a negative count gets a
        // cause.
        if (count < 0) {
            event.Text("cause", FailureCauseKey(m_pPort->GetLastFailureCause()));
        }
    }
    return count;
}

const wchar_t* CTracingRemoteControlPort::GetName()
{
    return m_pPort->GetName();
}

bool CTracingRemoteControlPort::Lock(std::uint32_t timeoutMilliseconds)
{
    // The event is made after the wait, so a lock that timed out is recorded with its timeout and
    // cause.
    const bool locked = m_pPort->Lock(timeoutMilliseconds);
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        Describe(event, "lock");
        event.Number("timeout", timeoutMilliseconds);
        AddResult(event, locked);
    }
    return locked;
}

void CTracingRemoteControlPort::Unlock()
{
    // Released before the event is made, so recording does not lengthen the time others wait for
    // the lock.
    m_pPort->Unlock();
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        Describe(event, "unlock");
    }
}

// Leaves no event of its own; the events of failed reads and writes already carry the cause.
FailureCause CTracingRemoteControlPort::GetLastFailureCause()
{
    return m_pPort->GetLastFailureCause();
}

SendState CTracingRemoteControlPort::GetLastSendState()
{
    const SendState state = m_pPort->GetLastSendState();
    if (IsTraced(m_domain)) {
        // Every question makes an event, so a caller that polls a waiting job records the same
        // state repeatedly.
        CTraceEvent event(m_domain, "port");
        Describe(event, "send-state").Text("state", SendStateName(state));
    }
    return state;
}

bool CTracingRemoteControlPort::CancelLastSend()
{
    const bool cancelled = m_pPort->CancelLastSend();
    if (IsTraced(m_domain)) {
        CTraceEvent event(m_domain, "port");
        // False can simply mean that there was no pending job, so no cause is added.
        Describe(event, "cancel-send").Flag("ok", cancelled);
    }
    return cancelled;
}
