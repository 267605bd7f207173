#include "app/win32/window_notice_target.h"

#include "app/win32/windows_ui_api.h"

// The handler runs on the notice dispatcher's thread and only posts; the object outlives it,
// because the target is unregistered before the object goes.
CWindowNoticeTarget::CWindowNoticeTarget()
    : m_hTarget(RegisterNoticeTarget([this](std::uint32_t event, std::uintptr_t parameter) {
        const HWND window = m_hWindow.load();
        if (window != nullptr) {
            PostMessageW(window, NoticeMessage(), event, static_cast<LPARAM>(parameter));
        }
    }))
{
}

CWindowNoticeTarget::~CWindowNoticeTarget()
{
    UnregisterNoticeTarget(m_hTarget);
}

unsigned CWindowNoticeTarget::NoticeMessage()
{
    static const UINT s_nMessage = RegisterWindowMessageW(L"TRV-61KZ Device Notice");
    return s_nMessage;
}
