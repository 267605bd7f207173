// trv-own-desktop.exe TEST.exe ARGS...: runs the test program on a Wine virtual desktop of its own,
// on the X display the caller names, and ends with its exit code. The prefix's default desktop
// belongs to whoever started the wineserver, often without any display; a desktop of its own
// brings up an explorer of its own on this display for the test's windows, and being virtual it
// needs no window manager.
#include "platform/win32/windows_api.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/windows/programs/windows_process.h"

namespace {

constexpr const wchar_t* kDesktopSizesKey = L"Software\\Wine\\Explorer\\Desktops";
constexpr const wchar_t* kDesktopSize = L"1024x768";
constexpr DWORD kCannotStart = 125;

std::vector<std::wstring> ProgramArguments()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> program;
    for (int index = 1; index < count; ++index) {
        program.emplace_back(arguments[index]);
    }
    LocalFree(arguments);
    return program;
}

void InheritStandardHandle(DWORD which)
{
    SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

DWORD RunOnDesktop(std::vector<std::wstring> arguments, std::wstring& desktop)
{
    // The emulator hands over the program by its POSIX path.
    arguments[0] = WindowsPath(WideToUtf8(arguments[0]));
    std::wstring commandLine = CommandLineOf(arguments);
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        InheritStandardHandle(which);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop.data();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
        return kCannotStart;
    }
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exitCode = kCannotStart;
    GetExitCodeProcess(started.hProcess, &exitCode);
    CloseHandle(started.hProcess);
    return exitCode;
}

} // namespace

int main()
{
    const std::vector<std::wstring> arguments = ProgramArguments();
    if (arguments.empty()) {
        return static_cast<int>(kCannotStart);
    }
    std::wstring desktop = L"trv-test-" + std::to_wstring(GetCurrentProcessId());
    RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopSizesKey, desktop.c_str(), REG_SZ, kDesktopSize,
                    static_cast<DWORD>((wcslen(kDesktopSize) + 1) * sizeof(wchar_t)));
    const HDESK handle = CreateDesktopW(desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    const DWORD exitCode = handle != nullptr ? RunOnDesktop(arguments, desktop) : kCannotStart;
    if (handle != nullptr) {
        CloseDesktop(handle);
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopSizesKey, desktop.c_str());
    return static_cast<int>(exitCode);
}
