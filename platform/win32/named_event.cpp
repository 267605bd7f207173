/*
 * Wraps a named Win32 event, which all processes that open the same name share. If it cannot be
 * created the handle stays null, and each operation then reports failure instead of calling the
 * system.
 */
#include "platform/named_event.h"

#include "platform/win32/windows_api.h"

// TRUE asks for manual reset, so the event stays set for all waiters until Reset. An event that
// already exists keeps its present state.
CNamedEvent::CNamedEvent(const std::wstring& name)
    : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, name.c_str()))
{
}

CNamedEvent::~CNamedEvent()
{
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
    }
}

bool CNamedEvent::IsValid() const
{
    return m_hEvent != nullptr;
}

bool CNamedEvent::Set()
{
    return m_hEvent != nullptr && SetEvent(m_hEvent);
}

bool CNamedEvent::Reset()
{
    return m_hEvent != nullptr && ResetEvent(m_hEvent);
}

bool CNamedEvent::IsSet() const
{
    // A zero timeout only polls, and with manual reset the test does not consume the signal.
    return m_hEvent != nullptr && WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0;
}

EventWait CNamedEvent::Wait(std::uint32_t timeoutMilliseconds)
{
    if (m_hEvent == nullptr) {
        return EventWait::kFailed;
    }
    switch (WaitForSingleObject(m_hEvent, timeoutMilliseconds)) {
    case WAIT_OBJECT_0:
        return EventWait::kSignalled;
    case WAIT_TIMEOUT:
        return EventWait::kTimedOut;
    default:
        return EventWait::kFailed;
    }
}
