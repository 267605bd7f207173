/*
 * Holds a Windows power request while a CSleepInhibitor lives: the constructor raises it, and
 * Release or the destructor drops it. The continuous state belongs to the calling thread, so both
 * must run on the same thread.
 */
#include "platform/sleep_inhibitor.h"

#include <atomic>

#include "platform/win32/windows_api.h"

#include "platform/win32/execution_state.h"

namespace {

std::uint32_t SetThreadExecutionStateOfSystem(std::uint32_t flags)
{
    return SetThreadExecutionState(flags);
}

std::atomic<ExecutionStateFunction> g_executionState{&SetThreadExecutionStateOfSystem};

bool SetExecutionState(EXECUTION_STATE flags)
{
    return g_executionState.load()(flags) != 0;
}

} // namespace

ExecutionStateFunction SetExecutionStateFunction(ExecutionStateFunction function)
{
    // Null puts the system's function back; the returned one lets a caller restore what was set
    // before.
    return g_executionState.exchange(function != nullptr ? function : &SetThreadExecutionStateOfSystem);
}

CSleepInhibitor::CSleepInhibitor(const std::wstring&, const std::wstring&, std::uint32_t)
    : m_bHeld(SetExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED))
{
}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

bool CSleepInhibitor::IsHeld() const
{
    return m_bHeld;
}

void CSleepInhibitor::Release()
{
    if (m_bHeld) {
        // ES_CONTINUOUS without other flags clears the earlier system requirement.
        SetExecutionState(ES_CONTINUOUS);
        m_bHeld = false;
    }
}
