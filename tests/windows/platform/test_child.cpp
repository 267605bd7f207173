/*
 * Runs this test program again as a child process that plays a named role, and holds the main that
 * chooses between role and tests. Test files register roles during static initialisation;
 * CTestChild starts the program with the role's name as first argument, and main passes the
 * remaining arguments to that role and returns its result as exit code.
 */
#include "tests/windows/platform/test_child.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/win32/windows_api.h"
#include <shellapi.h>

#include "tests/windows/programs/windows_process.h"

namespace {

std::map<std::wstring, ChildRole>& Roles()
{
    // Built on first use, as initialisers in other files call this in no fixed order.
    static std::map<std::wstring, ChildRole> roles;
    return roles;
}

std::wstring OwnProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit returns the full buffer size, so only a smaller length is
        // complete; the buffer then grows from 260 to 520 and so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

bool RegisterChildRole(const wchar_t* name, ChildRole role)
{
    // A name already taken keeps its first role and gives false.
    return Roles().emplace(name, role).second;
}

CTestChild::CTestChild(const std::wstring& role, const std::vector<std::wstring>& arguments)
    : m_hProcess(nullptr)
{
    const std::wstring program = OwnProgramPath();
    std::vector<std::wstring> commandArguments = {program, role};
    commandArguments.insert(commandArguments.end(), arguments.begin(), arguments.end());
    std::wstring commandLine = CommandLineOf(commandArguments);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // CreateProcessW may write into the command line, so it gets a modifiable buffer.
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        m_hProcess = process.hProcess;
    }
}

CTestChild::~CTestChild()
{
    if (m_hProcess != nullptr) {
        // Gives the child the default time to end by itself, then ends it so that none outlives
        // the tests.
        if (Wait() < 0) {
            TerminateProcess(m_hProcess, 1);
        }
        CloseHandle(m_hProcess);
    }
}

int CTestChild::Wait(std::uint32_t timeoutMilliseconds)
{
    DWORD exitCode = 0;
    if (m_hProcess == nullptr || WaitForSingleObject(m_hProcess, timeoutMilliseconds) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(m_hProcess, &exitCode)) {
        // Covers a child that did not start, a timeout and an unreadable exit code.
        return -1;
    }
    return static_cast<int>(exitCode);
}

int RunChild(const std::wstring& role, const std::vector<std::wstring>& arguments)
{
    CTestChild child(role, arguments);
    return child.Wait();
}

std::wstring UniqueObjectName(const std::wstring& prefix, const std::wstring& text)
{
    // The process id keeps runs at the same time apart; the same arguments give the same name
    // within one process.
    return prefix + L"trv-test-" + std::to_wstring(GetCurrentProcessId()) + L" " + text;
}

// The tests, or the role the first argument names.
int main(int argc, char** argv)
{
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> arguments(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    if (arguments && count >= 2) {
        // An argument that names no role, such as a gtest flag, falls through to the tests.
        const auto role = Roles().find(arguments.get()[1]);
        if (role != Roles().end()) {
            return role->second(std::vector<std::wstring>(arguments.get() + 2, arguments.get() + count));
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
