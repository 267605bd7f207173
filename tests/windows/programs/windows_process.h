#pragma once
// Programs a test starts under Windows (or Wine): their command line, an environment with variables
// of the test's own, and what they write.

#include <cstdint>
#include <string>
#include <vector>

// A path of the build as a Windows program opens it: under Wine a POSIX path is reached through
// drive Z:, which stands for the root.
std::wstring WindowsPath(const std::string& buildPath);

// The arguments as one command line that CommandLineToArgvW splits into them again.
std::wstring CommandLineOf(const std::vector<std::wstring>& arguments);

// Handles (HANDLE) of a started process; the caller closes them.
struct SStartedProcess {
    void* process = nullptr;  // null when it could not be started
    void* output = nullptr;   // the read ends of its standard output and error
    void* error = nullptr;
};

// Starts arguments[0] with the rest, this environment with the "NAME=VALUE" variables set, an
// empty standard input, and its standard output and error each on a pipe of its own.
SStartedProcess StartProcess(const std::vector<std::wstring>& arguments, const std::vector<std::wstring>& variables);

// Everything the pipe brings until its writers are gone.
std::string ReadToEnd(void* pipe);

struct SProgramRun {
    bool ended = false;  // false when it did not end in time (it is ended then) or did not start
    unsigned long exitCode = 0;
    std::string out;
    std::string err;
};

// Runs the program to its end, for at most the timeout.
SProgramRun RunProgram(const std::vector<std::wstring>& arguments, const std::vector<std::wstring>& variables,
                       std::uint32_t timeoutMilliseconds);
