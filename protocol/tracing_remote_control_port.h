#pragma once
// A port that records every operation of the port it wraps, with its bytes, result and cause of
// failure, as trace events; the wrapped port does the work and does not know it is watched. A
// controller puts one in front of its current port only while a trace or the debug log is on.
//
// What happens inside a port below this contract (the device hooks, a port's own device-ID query
// or job listing) is not seen here.

#include <cstdint>
#include <string>

#include "protocol/remote_control_port.h"
#include "trace/trace_log.h"

class CTracingRemoteControlPort final : public IRemoteControlPort {
public:
    // port: the port recorded from now on; kind: how traces name it ("usb", "usb-simulator", "lan",
    // "lan-printer", "lan-simulator").
    void Wrap(IRemoteControlPort* port, const char* kind, TraceDomain domain);
    IRemoteControlPort* GetWrapped() const { return m_pPort; }

    bool Open() override;
    bool Close() override;
    bool IsConnected() override;
    bool EnsureConnected() override;
    bool SendFile(CFile& source, const wchar_t* documentName) override;
    bool VendorWrite(std::uint16_t request, const void* data, int length) override;
    int VendorRead(std::uint16_t request, void* buffer, int length) override;
    bool BulkWrite(const void* data, int length) override;
    int BulkRead(void* buffer, int length) override;
    const wchar_t* GetName() override;
    bool Lock(std::uint32_t timeoutMilliseconds) override;
    void Unlock() override;
    FailureCause GetLastFailureCause() override;
    SendState GetLastSendState() override;
    bool CancelLastSend() override;

private:
    // The operation, with the port's kind and endpoint name.
    CTraceEvent& Describe(CTraceEvent& event, const char* operation);
    // The port's endpoint name in UTF-8, converted again only when the port names another.
    const std::string& NameInUtf8();
    // The result, and the port's cause when it failed.
    void AddResult(CTraceEvent& event, bool succeeded);
    // An operation with only its result: recorded, and the result passed on.
    bool RecordResult(const char* operation, bool succeeded);
    void AddStatus(CTraceEvent& event, const unsigned char* reply);

    IRemoteControlPort* m_pPort = nullptr;
    const char* m_szKind = "";
    TraceDomain m_domain = TraceDomain::kUsb;
    // The machine's byte order as the probe told it, for decoding the status reads.
    bool m_bSwapBytes = false;
    std::wstring m_strName;
    std::string m_strNameUtf8;
};
