// What a walk's script sees of the windows on its desktop, which X alone cannot tell (a message
// box and the wizard share their caption; an X window knows nothing of dialog controls):
//
//   window-probe list DESKTOP   every visible top-level window, then each of its controls:
//                                 window HWND CLASS X,Y,WIDTHxHEIGHT "CAPTION"
//                                   control ID CLASS enabled|disabled|hidden X,Y,WIDTHxHEIGHT "TEXT"
//                                           [position N] [focused]
//                               (places on the screen; a progress bar's position)
//   window-probe end DESKTOP    ends every program with a window on the desktop but its shell
//
// Texts are UTF-8, with line breaks written as \n and quotes as \". A program that does not answer
// within a second shows an empty text.
#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/text.h"

namespace {

constexpr UINT kAnswerMilliseconds = 1000;

std::wstring ClassOf(HWND window)
{
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

// The text as a script reads it from one line.
std::string Quoted(const std::wstring& text)
{
    std::string quoted = "\"";
    for (const char c : WideToUtf8(text)) {
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            continue;
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// WM_GETTEXT reaches windows of other programs; one that hangs gives nothing.
std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMilliseconds, &length)) {
        return {};
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             kAnswerMilliseconds, &copied)) {
        return {};
    }
    text.resize(copied);
    // A picture's text is the ordinal of its resource.
    if (text.size() >= 2 && text[0] == 0xFFFF) {
        return L"#" + std::to_wstring(text[1]);
    }
    return text;
}

// X,Y,WIDTHxHEIGHT on the screen.
std::string PlaceOf(HWND window)
{
    RECT place{};
    GetWindowRect(window, &place);
    return std::to_string(place.left) + "," + std::to_string(place.top) + "," + std::to_string(place.right - place.left) +
           "x" + std::to_string(place.bottom - place.top);
}

const char* StateOf(HWND control)
{
    if (!IsWindowVisible(control)) {
        return "hidden";
    }
    return IsWindowEnabled(control) ? "enabled" : "disabled";
}

// The control's line; focus is the control with the keyboard focus in its window.
BOOL CALLBACK ListControl(HWND control, LPARAM focus)
{
    const std::wstring className = ClassOf(control);
    std::string line = "  control " + std::to_string(GetDlgCtrlID(control)) + " " + WideToUtf8(className) + " " +
                       StateOf(control) + " " + PlaceOf(control) + " " + Quoted(TextOf(control));
    DWORD_PTR position = 0;
    if (className == PROGRESS_CLASSW &&
        SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kAnswerMilliseconds, &position)) {
        line += " position " + std::to_string(position);
    }
    if (control == reinterpret_cast<HWND>(focus)) {
        line += " focused";
    }
    std::puts(line.c_str());
    return TRUE;
}

BOOL CALLBACK ListWindow(HWND window, LPARAM)
{
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t handle[32];
    std::swprintf(handle, 32, L"%#llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    const std::string line =
        "window " + WideToUtf8(handle) + " " + WideToUtf8(ClassOf(window)) + " " + PlaceOf(window) + " " + Quoted(caption);
    std::puts(line.c_str());
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    const HWND focus =
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread) ? thread.hwndFocus : nullptr;
    // Every descendant: a property sheet's controls lie inside its pages.
    EnumChildWindows(window, ListControl, reinterpret_cast<LPARAM>(focus));
    return TRUE;
}

bool IsShell(DWORD processId)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    const bool named = process && QueryFullProcessImageNameW(process, 0, path, &length);
    if (process) {
        CloseHandle(process);
    }
    const std::wstring image(path, named ? length : 0);
    return image.size() >= 12 && EqualsIgnoringCase(image.substr(image.size() - 12), L"explorer.exe");
}

BOOL CALLBACK CollectProcess(HWND window, LPARAM processes)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    auto& found = *reinterpret_cast<std::set<DWORD>*>(processes);
    if (processId != 0 && processId != GetCurrentProcessId() && !IsShell(processId)) {
        found.insert(processId);
    }
    return TRUE;
}

int EndPrograms()
{
    std::set<DWORD> processes;
    EnumWindows(CollectProcess, reinterpret_cast<LPARAM>(&processes));
    int ended = 0;
    for (const DWORD processId : processes) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
        if (process && TerminateProcess(process, 1)) {
            ++ended;
        }
        if (process) {
            CloseHandle(process);
        }
    }
    return ended;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc == 3 ? argv[1] : L"";
    if (command != L"list" && command != L"end") {
        std::fputs("usage: window-probe list|end DESKTOP\n", stderr);
        return 2;
    }
    const HDESK desktop = OpenDesktopW(argv[2], 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (!desktop) {
        // No desktop: its shell has ended with the last of its programs.
        return command == L"end" ? 0 : 1;
    }
    // Only on the desktop itself do its windows tell whether they are visible.
    if (!SetThreadDesktop(desktop)) {
        std::fputs("window-probe: the desktop cannot be entered\n", stderr);
        return 1;
    }
    if (command == L"list") {
        // Lines end as a script reads them, without carriage returns.
        _setmode(_fileno(stdout), _O_BINARY);
        EnumWindows(ListWindow, 0);
    } else {
        std::printf("ended %d\n", EndPrograms());
    }
    return 0;
}
