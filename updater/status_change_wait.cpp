/*
 * Turns the controller service's status notices into an early end of a timed wait: the registered
 * callback raises a signal that the wait sleeps on and then takes.
 */
#include "updater/status_change_wait.h"

#include "platform/clock.h"
#include "protocol/controller_service.h"

CStatusChangeWait::CStatusChangeWait(std::uint32_t period)
    : m_dwPeriod(period)
    , m_hTarget(RegisterNoticeTarget([this](std::uint32_t event, std::uintptr_t) {
        if (event == kNoticeMachineStatusChanged) {
            m_changed.Raise();
        }
    }))
    , m_dwLastReturn(GetTickCount())
{
    SetStatusNoticeTarget(m_hTarget);
}

CStatusChangeWait::~CStatusChangeWait()
{
    SetStatusNoticeTarget(0);
    UnregisterNoticeTarget(m_hTarget);
}

bool CStatusChangeWait::WaitForNextPoll()
{
    // Time spent since the last return counts: with a period of 1000 and 300 elapsed it sleeps for
    // 700.
    const std::uint32_t elapsed = TicksSince(m_dwLastReturn);
    if (elapsed < m_dwPeriod) {
        SleepUntilWoken(m_dwPeriod - elapsed, m_changed);
    }
    const bool changed = m_changed.Take();
    m_dwLastReturn = GetTickCount();
    return changed;
}
