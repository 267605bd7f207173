// The simulated machine program under Windows: started with its log on a pipe, ended with
// TerminateProcess.
#include "tests/support/machine_process.h"

#include "platform/win32/windows_api.h"

#include "platform/text.h"
#include "tests/windows/programs/windows_process.h"

namespace {

// The exit code a machine ended by Stop gets, as for SIGTERM on POSIX systems.
constexpr UINT kStoppedExitCode = 143;

HANDLE HandleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

// When the process cannot be started, m_process stays -1, no reader thread runs and the machine is
// not ready.
CMachineProcess::CMachineProcess(std::vector<std::string> arguments)
    : m_process(-1)
    , m_bReady(false)
    , m_nExitStatus(-1)
{
    std::vector<std::wstring> commandLine = {WindowsPath(TRV_MACHINE_SIM_PATH)};
    for (const std::string& argument : arguments) {
        commandLine.push_back(Utf8ToWide(argument));
    }
    commandLine.insert(commandLine.end(), {L"--log", L"-"});
    const SStartedProcess started = StartProcess(commandLine, {});
    // The log comes on standard output, so the error pipe's read end is closed at once.
    if (started.error != nullptr) {
        CloseHandle(started.error);
    }
    if (started.process == nullptr) {
        if (started.output != nullptr) {
            CloseHandle(started.output);
        }
        return;
    }
    m_process = reinterpret_cast<std::intptr_t>(started.process);
    // From here the reader thread owns the pipe handle, and ReadLog closes it. The thread has to
    // run before the wait below, since the "ready" event arrives through it.
    m_reader = std::thread([this, pipe = reinterpret_cast<std::intptr_t>(started.output)] { ReadLog(pipe); });
    m_bReady = WaitForEvents("ready", 1, kReadyTimeout);
}

// A second call finds m_process at -1 and returns the status kept from the first.
int CMachineProcess::Stop()
{
    if (m_process != -1) {
        const HANDLE process = HandleOf(m_process);
        TerminateProcess(process, kStoppedExitCode);
        // TerminateProcess does not wait for the end, so the exit code is read only after this. A
        // machine that had already ended by itself keeps its own exit code.
        WaitForSingleObject(process, INFINITE);
        DWORD exitCode = 0;
        GetExitCodeProcess(process, &exitCode);
        m_nExitStatus = static_cast<int>(exitCode);
        CloseHandle(process);
        m_process = -1;
    }
    // Joined after the process is gone: its end of the pipe is then closed, which lets ReadLog
    // leave its loop.
    if (m_reader.joinable()) {
        m_reader.join();
    }
    return m_nExitStatus;
}

void CMachineProcess::ReadLog(std::intptr_t pipe)
{
    // Kept across reads, because a chunk may end in the middle of a line.
    std::string pending;
    char chunk[4096];
    DWORD count = 0;
    while (ReadFile(HandleOf(pipe), chunk, sizeof chunk, &count, nullptr) && count > 0) {
        pending.append(chunk, count);
        TakeLogLines(pending);
    }
    CloseHandle(HandleOf(pipe));
}
