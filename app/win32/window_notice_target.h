#pragma once
// The device-change notice target of one of the program's windows. It is registered when the
// object is made, before the window exists; notices posted to it reach the window as the message
// NoticeMessage() on the user-interface thread once the window is attached, and are dropped before
// and after. The dialog and the property sheet each keep one.
#include <atomic>
#include <cstdint>

#include "app/win32/window_handles.h"
#include "platform/device_notice.h"

class CWindowNoticeTarget {
public:
    CWindowNoticeTarget();
    ~CWindowNoticeTarget();
    CWindowNoticeTarget(const CWindowNoticeTarget&) = delete;
    CWindowNoticeTarget& operator=(const CWindowNoticeTarget&) = delete;

    NoticeTarget GetNoticeTarget() const { return m_hTarget; }

    // Notices go to the window from now on; null drops them again.
    void Attach(HWND window) { m_hWindow.store(window); }

    // The window message a notice arrives as: the event in wParam, the parameter in lParam.
    static unsigned NoticeMessage();

private:
    std::atomic<HWND> m_hWindow{nullptr};
    NoticeTarget m_hTarget;
};
