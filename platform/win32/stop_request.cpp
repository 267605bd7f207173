#include "platform/stop_request.h"

#include <atomic>

#include "platform/win32/windows_api.h"

namespace {

// The event the handler sets; the handler runs on a thread of its own.
std::atomic<HANDLE> g_hStop{nullptr};

BOOL WINAPI SetStop(DWORD)
{
    SetEvent(g_hStop.load());
    return TRUE;
}

} // namespace

struct CStopRequest::SState {
    HANDLE hStop;
};

CStopRequest::CStopRequest() : m_pState(std::make_unique<SState>())
{
    m_pState->hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_hStop = m_pState->hStop;
    SetConsoleCtrlHandler(&SetStop, TRUE);
}

CStopRequest::~CStopRequest()
{
    SetConsoleCtrlHandler(&SetStop, FALSE);
    g_hStop = nullptr;
    CloseHandle(m_pState->hStop);
}

void CStopRequest::Wait()
{
    WaitForSingleObject(m_pState->hStop, INFINITE);
}
