#include "platform/device_notice.h"

#include <cstdint>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/win32/windows_api.h"

namespace {

constexpr wchar_t kNoticeWindowClass[] = L"TRV-61KZ Notice Window";
// Sent to the dispatcher's control window: create a notice window for the handler at lParam.
constexpr UINT kCreateNoticeWindow = WM_APP + 1;
// Sent to a notice window: destroy yourself (only the owning thread may).
constexpr UINT kDestroyNoticeWindow = WM_APP + 2;

using SharedHandler = std::shared_ptr<NoticeHandler>;

// Window handles are 32-bit values, widened by sign extension.
HWND WindowOfTarget(NoticeTarget target)
{
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(target)));
}

NoticeTarget TargetOfWindow(HWND window)
{
    return static_cast<NoticeTarget>(reinterpret_cast<std::uintptr_t>(window));
}

// One thread owns every notice window of the process and runs their message loop, so handlers run
// there, one at a time, in posting order. Like the thread, the dispatcher is never destroyed: a
// handler still running at exit never meets a destroyed table. Only the dispatcher thread touches
// the handler table.
class CDispatcher {
public:
    static CDispatcher& Get()
    {
        static CDispatcher* const s_pDispatcher = new CDispatcher;
        return *s_pDispatcher;
    }

    // Null when no window could be made.
    HWND CreateNoticeWindow(NoticeHandler handler)
    {
        if (m_hControl == nullptr) {
            return nullptr;
        }
        SharedHandler shared = std::make_shared<NoticeHandler>(std::move(handler));
        return reinterpret_cast<HWND>(
            SendMessageW(m_hControl, kCreateNoticeWindow, 0, reinterpret_cast<LPARAM>(&shared)));
    }

    // Returns once the window is gone and its handler is not running (unless it is the caller).
    void DestroyNoticeWindow(HWND window)
    {
        if (!IsNoticeWindow(window)) {
            return;
        }
        if (GetCurrentThreadId() == m_nThreadId) {
            DestroyWindow(window);
        } else {
            SendMessageW(window, kDestroyNoticeWindow, 0, 0);
        }
    }

private:
    CDispatcher()
    {
        std::promise<HWND> control;
        std::future<HWND> made = control.get_future();
        try {
            std::thread([this, &control] { Run(control); }).detach();
        } catch (const std::system_error&) {
            return;
        }
        m_hControl = made.get();
    }

    bool IsNoticeWindow(HWND window) const
    {
        DWORD process = 0;
        return window != nullptr && GetWindowThreadProcessId(window, &process) == m_nThreadId &&
               process == GetCurrentProcessId() && window != m_hControl;
    }

    void Run(std::promise<HWND>& control)
    {
        m_nThreadId = GetCurrentThreadId();
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &CDispatcher::WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kNoticeWindowClass;
        RegisterClassExW(&windowClass);
        HWND controlWindow = MakeMessageOnlyWindow();
        control.set_value(controlWindow);
        if (controlWindow == nullptr) {
            return;
        }
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
    }

    static HWND MakeMessageOnlyWindow()
    {
        return CreateWindowExW(0, kNoticeWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }

    // The control window is made while Get is still constructing the dispatcher: the messages of
    // its creation must not call Get.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case kCreateNoticeWindow:
            return reinterpret_cast<LRESULT>(Get().AddWindow(*reinterpret_cast<SharedHandler*>(lParam)));
        case kDestroyNoticeWindow:
            DestroyWindow(window);
            return 0;
        case WM_DEVICECHANGE:
            Get().Deliver(window, static_cast<std::uint32_t>(wParam), static_cast<std::uintptr_t>(lParam));
            return TRUE;
        case WM_NCDESTROY:
            Get().m_handlers.erase(window);
            break;
        default:
            break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND AddWindow(const SharedHandler& handler)
    {
        HWND window = MakeMessageOnlyWindow();
        if (window != nullptr) {
            m_handlers.emplace(window, handler);
        }
        return window;
    }

    void Deliver(HWND window, std::uint32_t event, std::uintptr_t parameter)
    {
        const auto found = m_handlers.find(window);
        if (found == m_handlers.end()) {
            return;
        }
        // A copy: a handler that unregisters its own target keeps running to its end.
        const SharedHandler handler = found->second;
        (*handler)(event, parameter);
    }

    HWND m_hControl = nullptr;
    DWORD m_nThreadId = 0;
    std::unordered_map<HWND, SharedHandler> m_handlers;
};

} // namespace

NoticeTarget RegisterNoticeTarget(NoticeHandler handler)
{
    return TargetOfWindow(CDispatcher::Get().CreateNoticeWindow(std::move(handler)));
}

void UnregisterNoticeTarget(NoticeTarget target)
{
    if (target != 0) {
        CDispatcher::Get().DestroyNoticeWindow(WindowOfTarget(target));
    }
}

bool PostDeviceNotice(NoticeTarget target, std::uint32_t event, std::uintptr_t parameter)
{
    return target != 0 && PostMessageW(WindowOfTarget(target), WM_DEVICECHANGE, event, static_cast<LPARAM>(parameter));
}
