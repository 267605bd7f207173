#pragma once
// The wait between two polls of a front end that blocks: it ends when the controller service
// announces a changed machine state, or when the period has passed since the previous poll,
// whichever comes first. While the object lives it is the service's status notice target.

#include <cstdint>

#include "platform/device_notice.h"
#include "platform/wake_signal.h"

class CStatusChangeWait {
public:
    explicit CStatusChangeWait(std::uint32_t period);
    ~CStatusChangeWait();
    CStatusChangeWait(const CStatusChangeWait&) = delete;
    CStatusChangeWait& operator=(const CStatusChangeWait&) = delete;

    // Returns once a change was announced since the last return, or once the period has passed
    // since the last return (since construction the first time). True when a change ended it.
    bool WaitForNextPoll();

private:
    const std::uint32_t m_dwPeriod;
    CWakeSignal m_changed;
    NoticeTarget m_hTarget;
    std::uint32_t m_dwLastReturn;
};
