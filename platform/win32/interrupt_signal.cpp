// The console's control events stand in for the signals: Ctrl+C for SIGINT; Ctrl+Break and the
// console's closing, logoff and shutdown for SIGTERM. A process without a console gets none.
#include "platform/interrupt_signal.h"

#include <atomic>

#include "platform/win32/windows_api.h"

namespace {

// Lock-free, so the handler's thread may touch them.
std::atomic<int> g_nCtrlC{0};
std::atomic<int> g_nTerminate{0};
static_assert(std::atomic<int>::is_always_lock_free);

BOOL WINAPI CountInterrupt(DWORD event)
{
    (event == CTRL_C_EVENT ? g_nCtrlC : g_nTerminate).fetch_add(1);
    return TRUE;
}

} // namespace

// The previous handlers stay registered below this one and come back into play when it goes.
struct CInterruptSignal::SPreviousActions {};

CInterruptSignal::CInterruptSignal()
    : m_pPrevious(std::make_unique<SPreviousActions>())
{
    g_nCtrlC = 0;
    g_nTerminate = 0;
    SetConsoleCtrlHandler(&CountInterrupt, TRUE);
}

CInterruptSignal::~CInterruptSignal()
{
    SetConsoleCtrlHandler(&CountInterrupt, FALSE);
}

int CInterruptSignal::GetCount(InterruptKind kind) const
{
    return (kind == InterruptKind::kTerminate ? g_nTerminate : g_nCtrlC).load();
}

// A write to a pipe whose reader has gone fails on Windows; it never ends the process.
void IgnoreBrokenPipe()
{
}
