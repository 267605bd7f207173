#pragma once
// The controller service's free functions played from a script, for tests of the updater: a
// machine state word, version texts per unit, an error code, the result of each request, and a
// record of every call the updater made with its arguments. Like the real service, every request
// fails at once while the state word is missing. One object at a time is the service the free
// functions act on.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/device_notice.h"
#include "platform/named_lock.h"
#include "protocol/failure_cause.h"
#include "protocol/send_state.h"
#include "tests/support/bytes.h"
#include "tests/support/shipped_image.h"

enum class ServiceOp { Connect, VersionText, Error, StartUpdate, SendFile, Continue, SendState, CancelSend };

struct ServiceCall {
    ServiceOp op;
    std::uint32_t value = 0;   // connection type, unit id, or continue value
    std::wstring text;         // device name or document name
    Bytes file;                // the whole file sent

    bool operator==(const ServiceCall&) const = default;
};

inline ServiceCall VersionRequest(int unitId)
{
    return {ServiceOp::VersionText, static_cast<std::uint32_t>(unitId), {}, {}};
}

inline ServiceCall StartRequest(std::uint32_t unitId)
{
    return {ServiceOp::StartUpdate, unitId, {}, {}};
}

inline ServiceCall ContinueRequest(std::uint32_t value)
{
    return {ServiceOp::Continue, value, {}, {}};
}

// The whole image as the program carries it, named after the program.
inline ServiceCall ImageSent(int resourceId)
{
    return {ServiceOp::SendFile, 0, L"TRV-61KZ Firmware Installer", ShippedImage(resourceId)};
}

// A file as its size and first bytes, so a failure does not print a whole image.
void PrintTo(const ServiceCall& call, std::ostream* out);

class CScriptedService {
public:
    CScriptedService();
    ~CScriptedService();
    CScriptedService(const CScriptedService&) = delete;
    CScriptedService& operator=(const CScriptedService&) = delete;

    void SetMonitorRunning(bool running) { m_bMonitorRunning = running; }
    // A state word that differs from the one before is announced to the status notice target, as
    // the service's monitor does.
    void SetState(std::uint32_t state);
    // A unit without a text fails its version request with an empty text.
    void SetVersionText(int unitId, const std::wstring& text) { m_versionTexts[unitId] = text; }
    void SetErrorCode(std::uint16_t first, std::uint16_t second) { m_errorCode = {first, second}; }
    void SetAccessLockFault(SLockFileFault fault) { m_accessLockFault = std::move(fault); }
    // Results of the next requests of a kind, in order; accepted when none is queued.
    void PlayResult(ServiceOp op, bool result) { m_results[op].push_back(result); }
    // Why the port in use last failed to reach the machine.
    void SetFailureCause(FailureCause cause) { m_failureCause = cause; }
    // Why the last failed request failed.
    void SetRequestFailureCause(FailureCause cause) { m_requestFailureCause = cause; }
    // The state the last hand-over has from now on (kUnknown at first). A cancel's result is
    // played like any other request's.
    void SetSendState(SendState state) { m_sendState = state; }

    const std::vector<ServiceCall>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

    // The free functions' work.
    bool IsMonitorRunning() const { return m_bMonitorRunning; }
    bool ConnectMachine(const std::wstring& deviceName, int connectionType);
    std::uint32_t GetState() const { return m_dwState; }
    const SLockFileFault& GetAccessLockFault() const { return m_accessLockFault; }
    bool GetVersionText(std::wstring& text, int index);
    bool GetError(std::uint16_t& first, std::uint16_t& second);
    bool StartImageUpdate(std::uint8_t unitId);
    bool SendFile(Bytes file, const wchar_t* documentName);
    bool ContinueImageUpdate(std::uint32_t value);
    // Recorded; kUnknown without a machine.
    SendState GetLastSendState();
    bool CancelLastSend();
    FailureCause GetFailureCause() const { return m_failureCause; }
    FailureCause GetRequestFailureCause() const { return m_requestFailureCause; }
    void SetStatusNoticeTarget(NoticeTarget target) { m_hStatusNoticeTarget = target; }

private:
    bool HasMachine() const;
    // Records the call and gives its result: the next one queued for its kind, false without a
    // machine.
    bool Answer(ServiceCall call);

    bool m_bMonitorRunning = false;
    std::uint32_t m_dwState = 0;
    std::map<int, std::wstring> m_versionTexts;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> m_errorCode;
    SLockFileFault m_accessLockFault;
    std::map<ServiceOp, std::deque<bool>> m_results;
    FailureCause m_failureCause = FailureCause::kNone;
    FailureCause m_requestFailureCause = FailureCause::kNone;
    SendState m_sendState = SendState::kUnknown;
    std::vector<ServiceCall> m_calls;
    NoticeTarget m_hStatusNoticeTarget = 0;
};
