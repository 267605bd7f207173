/*
 * Starts a program with its output and error on pipes and collects what it writes. RunProgram
 * builds on StartProcess, which quotes the arguments into one command line, merges the environment
 * and hands the child its three standard handles. The parent must drop its copies of the write
 * ends, or ReadToEnd would never see the end of a pipe. Two threads read while the caller waits
 * for the process.
 */
#include "tests/windows/programs/windows_process.h"

#include <algorithm>
#include <thread>

#include "platform/win32/windows_api.h"

#include "platform/text.h"

namespace {

// One argument as CommandLineToArgvW reads it: quoted when it has blanks or quotes, a quote
// escaped, and the backslashes before a quote doubled.
std::wstring QuotedArgument(const std::wstring& argument)
{
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash and the third
        // escapes the quote. Backslashes before any other character are written as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring NameOf(const std::wstring& variable)
{
    // The search starts at index 1 because Windows keeps entries such as "=C:=C:\dir", whose name
    // itself begins with an equals sign.
    return variable.substr(0, variable.find(L'=', 1));
}

// This process's environment with the variables set, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::wstring>& variables)
{
    std::vector<std::wstring> entries;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring name = NameOf(entry);
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::wstring& variable) {
            // Windows ignores case in variable names, so a given "Path=..." has to displace an
            // inherited "PATH=...".
            return EqualsIgnoringCase(NameOf(variable), name);
        });
        if (!replaced) {
            entries.emplace_back(entry);
        }
    }
    FreeEnvironmentStringsW(strings);
    entries.insert(entries.end(), variables.begin(), variables.end());
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // Each entry ends with a NUL, and one more NUL marks the end of the block.
    return block + L'\0';
}

// A pipe whose write end the child inherits.
bool MakeChildPipe(HANDLE& readEnd, HANDLE& writeEnd)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return false;
    }
    // CreatePipe made both ends inheritable; the read end is for this process alone, and a copy in
    // the child would keep the pipe from breaking when the parent closes its own.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

} // namespace

std::wstring WindowsPath(const std::string& buildPath)
{
    // "/build/a.exe" becomes "Z:\build\a.exe"; a path that does not begin with a slash is returned
    // with its separators unchanged.
    std::wstring path = Utf8ToWide(buildPath);
    if (!path.empty() && path.front() == L'/') {
        std::replace(path.begin(), path.end(), L'/', L'\\');
        path = L"Z:" + path;
    }
    return path;
}

std::wstring CommandLineOf(const std::vector<std::wstring>& arguments)
{
    std::wstring commandLine;
    for (const std::wstring& argument : arguments) {
        commandLine += (commandLine.empty() ? L"" : L" ") + QuotedArgument(argument);
    }
    return commandLine;
}

// The arguments must hold at least the program. On failure process stays null, but a pipe made
// before the failure is still returned for the caller to close.
SStartedProcess StartProcess(const std::vector<std::wstring>& arguments, const std::vector<std::wstring>& variables)
{
    SStartedProcess started;
    HANDLE outputWriter = nullptr;
    HANDLE errorWriter = nullptr;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);
    if (input != INVALID_HANDLE_VALUE && MakeChildPipe(started.output, outputWriter) &&
        MakeChildPipe(started.error, errorWriter)) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = outputWriter;
        startup.hStdError = errorWriter;
        // CreateProcessW may write into the command line, so it gets a buffer of its own rather
        // than constant text.
        std::wstring commandLine = CommandLineOf(arguments);
        std::wstring environment = EnvironmentBlock(variables);
        PROCESS_INFORMATION process = {};
        // TRUE lets the child inherit the standard handles, and the flag tells Windows that the
        // environment block is wide text.
        if (CreateProcessW(arguments.front().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            started.process = process.hProcess;
        }
    }
    // The child has its own copies by now. A write end left open here would keep the readers
    // waiting after the child has ended.
    for (const HANDLE handle : {input, outputWriter, errorWriter}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    return started;
}

std::string ReadToEnd(void* pipe)
{
    std::string text;
    char chunk[4096];
    DWORD count = 0;
    // Once the last writer has closed its end and the pipe is empty, ReadFile fails, and that ends
    // the loop.
    while (ReadFile(pipe, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        text.append(chunk, count);
    }
    return text;
}

SProgramRun RunProgram(const std::vector<std::wstring>& arguments, const std::vector<std::wstring>& variables,
                       std::uint32_t timeoutMilliseconds)
{
    SProgramRun run;
    const SStartedProcess started = StartProcess(arguments, variables);
    if (started.process != nullptr) {
        // Both pipes are drained during the wait: a child that fills a pipe nobody reads blocks in
        // its write and would run into the timeout.
        std::thread errorReader([&] { run.err = ReadToEnd(started.error); });
        std::thread outputReader([&] { run.out = ReadToEnd(started.output); });
        run.ended = WaitForSingleObject(started.process, timeoutMilliseconds) == WAIT_OBJECT_0;
        if (!run.ended) {
            TerminateProcess(started.process, 1);
            // Termination is not immediate; waiting makes sure that the exit code read next is the
            // final one.
            WaitForSingleObject(started.process, INFINITE);
        }
        GetExitCodeProcess(started.process, &run.exitCode);
        // The readers write into run and use the pipe handles, so both are joined before the
        // handles are closed and run is returned.
        outputReader.join();
        errorReader.join();
        CloseHandle(started.process);
    }
    for (const HANDLE pipe : {started.output, started.error}) {
        if (pipe != nullptr) {
            CloseHandle(pipe);
        }
    }
    return run;
}
