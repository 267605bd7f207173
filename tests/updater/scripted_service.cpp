#include "tests/updater/scripted_service.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/text.h"
#include "protocol/controller_service.h"

namespace {

// Not owned. The constructor sets it and the destructor clears it, so one test after another can
// have its own service.
CScriptedService* g_pService = nullptr;

CScriptedService& Service()
{
    assert(g_pService != nullptr && "a test calls the service without a CScriptedService");
    return *g_pService;
}

Bytes ReadAll(CFile& source)
{
    Bytes bytes;
    std::uint8_t chunk[4096];
    int count;
    // A count of zero or below ends the loop; what was read up to then is what gets recorded.
    while ((count = source.Read(chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    return bytes;
}

} // namespace

void PrintTo(const ServiceCall& call, std::ostream* out)
{
    // Indexed by the value of ServiceOp, so the names must stay in the order of its enumerators.
    static const char* const kOpNames[] = {"Connect",  "VersionText", "Error",     "StartUpdate",
                                           "SendFile", "Continue",    "SendState", "CancelSend"};
    constexpr std::size_t kShownBytes = 8;
    *out << kOpNames[static_cast<int>(call.op)] << "(" << call.value << ", \"" << WideToUtf8(call.text) << "\", "
         << call.file.size() << " bytes " << UpperHex(call.file.data(), std::min(call.file.size(), kShownBytes)) << ")";
}

CScriptedService::CScriptedService()
{
    assert(g_pService == nullptr);
    g_pService = this;
}

CScriptedService::~CScriptedService()
{
    g_pService = nullptr;
}

void CScriptedService::SetState(std::uint32_t state)
{
    // The state starts at 0, so a first SetState(0) announces nothing.
    if (state != m_dwState) {
        PostDeviceNotice(m_hStatusNoticeTarget, kNoticeMachineStatusChanged, state);
    }
    m_dwState = state;
}

bool CScriptedService::HasMachine() const
{
    return m_dwState != kNoStatus;
}

bool CScriptedService::Answer(ServiceCall call)
{
    // Recorded before the result is known, so refused requests appear in Calls() too. The argument
    // is moved away here, which is why the lines below read the operation from m_calls.back().
    m_calls.push_back(std::move(call));
    std::deque<bool>& queued = m_results[m_calls.back().op];
    bool result = true;
    // After PlayResult(ServiceOp::SendFile, false) the first send fails and the second, finding
    // the queue empty, succeeds. A queued result is used up even when there is no machine.
    if (!queued.empty()) {
        result = queued.front();
        queued.pop_front();
    }
    // Connect is exempt from the machine check: its queued result alone decides.
    return result && (m_calls.back().op == ServiceOp::Connect || HasMachine());
}

bool CScriptedService::ConnectMachine(const std::wstring& deviceName, int connectionType)
{
    return Answer({ServiceOp::Connect, static_cast<std::uint32_t>(connectionType), deviceName, {}});
}

bool CScriptedService::GetVersionText(std::wstring& text, int index)
{
    const auto found = m_versionTexts.find(index);
    // Answer stands first in the condition, so a unit without a text still has its request
    // recorded and its queued result consumed.
    const bool answered =
        Answer({ServiceOp::VersionText, static_cast<std::uint32_t>(index), {}, {}}) && found != m_versionTexts.end();
    text = answered ? found->second : std::wstring();
    return answered;
}

bool CScriptedService::GetError(std::uint16_t& first, std::uint16_t& second)
{
    const bool answered = Answer({ServiceOp::Error, 0, {}, {}}) && m_errorCode.has_value();
    first = answered ? m_errorCode->first : 0;
    second = answered ? m_errorCode->second : 0;
    return answered;
}

bool CScriptedService::StartImageUpdate(std::uint8_t unitId)
{
    return Answer({ServiceOp::StartUpdate, unitId, {}, {}});
}

bool CScriptedService::SendFile(Bytes file, const wchar_t* documentName)
{
    return Answer({ServiceOp::SendFile, 0, documentName, std::move(file)});
}

bool CScriptedService::ContinueImageUpdate(std::uint32_t value)
{
    return Answer({ServiceOp::Continue, value, {}, {}});
}

SendState CScriptedService::GetLastSendState()
{
    // Bypasses Answer, so results queued for SendState have no effect here.
    m_calls.push_back({ServiceOp::SendState, 0, {}, {}});
    return HasMachine() ? m_sendState : SendState::kUnknown;
}

bool CScriptedService::CancelLastSend()
{
    return Answer({ServiceOp::CancelSend, 0, {}, {}});
}

bool IsMonitorRunning()
{
    return Service().IsMonitorRunning();
}

bool ConnectMachine(const std::wstring& deviceName, int connectionType)
{
    return Service().ConnectMachine(deviceName, connectionType);
}

RemoteStatus GetMachineStatus()
{
    return {Service().GetState(), 0};
}

SLockFileFault GetMachineAccessLockFault()
{
    return Service().GetAccessLockFault();
}

bool GetMachineVersionText(std::wstring& text, int index)
{
    return Service().GetVersionText(text, index);
}

bool GetMachineError(std::uint16_t& first, std::uint16_t& second)
{
    return Service().GetError(first, second);
}

bool StartImageUpdate(std::uint8_t unitId)
{
    return Service().StartImageUpdate(unitId);
}

bool SendFileToMachine(CFile& source, const wchar_t* documentName)
{
    return Service().SendFile(ReadAll(source), documentName);
}

SendState GetLastSendState()
{
    return Service().GetLastSendState();
}

bool CancelLastSend()
{
    return Service().CancelLastSend();
}

bool ContinueImageUpdate(std::uint32_t value)
{
    return Service().ContinueImageUpdate(value);
}

FailureCause GetMachineFailureCause()
{
    return Service().GetFailureCause();
}

FailureCause GetRequestFailureCause()
{
    return Service().GetRequestFailureCause();
}

void SetStatusNoticeTarget(NoticeTarget target)
{
    Service().SetStatusNoticeTarget(target);
}
