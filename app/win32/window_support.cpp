/*
 * Window helpers that work from a bare window handle and keep no state. Writing an item's text
 * reads the old text back first when flow tracing is on, so that a repeated text leaves no trace.
 */
#include "app/win32/window_support.h"

#include "app/win32/windows_ui_api.h"
#include "trace/trace_log.h"

void SetTracedItemText(HWND window, int id, const std::wstring& text)
{
    // Pages set their texts at every tick; a trace takes only the changes.
    if (IsTraced(TraceDomain::kFlow) && ReadItemText(window, id) != text) {
        TraceUserText(text);
    }
    SetDlgItemTextW(window, id, text.c_str());
}

std::wstring ReadItemText(HWND window, int id)
{
    const HWND item = GetDlgItem(window, id);
    if (item == nullptr) {
        return {};
    }
    // The extra character holds the terminating zero, which GetWindowTextW counts in its buffer
    // size but not in its result: a 5-character text needs 6, and the resize drops back to 5.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return text;
}

void SetWindowIcons(HWND window, int iconId)
{
    const auto load = [iconId](int widthMetric, int heightMetric) {
        // LR_SHARED leaves the icons to the system, so nothing here destroys them.
        return LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, GetSystemMetrics(widthMetric),
                          GetSystemMetrics(heightMetric), LR_SHARED);
    };
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(load(SM_CXICON, SM_CYICON)));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(load(SM_CXSMICON, SM_CYSMICON)));
}

void AppendToSystemMenu(HWND window, unsigned commandId, const std::wstring& text)
{
    // FALSE gives the window's own modifiable copy of the menu; TRUE would reset it to the
    // default.
    const HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr) {
        return;
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, commandId, text.c_str());
}
