#pragma once
// Other programs run as processes of their own: started with posix_spawn, their standard output
// read through a pipe without waiting, signalled and waited for.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/interrupt_signal.h"

// This program's own file, for starting a copy of it.
inline constexpr const char* kOwnProgramPath = "/proc/self/exe";

// A child's process id.
using ProcessId = int;

struct SSpawnOptions {
    // Where the child's standard input, output and error go; -1: where this process's go.
    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    std::vector<std::string> environment;  // "NAME=VALUE": set in the child's copy of this environment
    // A descriptor the child gets open at passedFdNumber, even one closed on exec here.
    int passedFd = -1;
    int passedFdNumber = -1;
    // The child's own process group: Ctrl+C at the terminal reaches only this process, which
    // passes it on.
    bool ownProcessGroup = false;
};

// arguments[0] is the program's path. Its process id, or -1 when it could not be started.
ProcessId SpawnProcess(const std::vector<std::string>& arguments, const SSpawnOptions& options = {});

// A child whose standard input is empty and whose standard output comes back through a pipe.
class CChildProcess {
public:
    // The options' input and output are replaced by the empty input and the pipe.
    CChildProcess(const std::vector<std::string>& arguments, SSpawnOptions options);
    // Waits for the child (reading what it still writes): it is never cut off.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool IsStarted() const { return m_pid > 0; }
    // Appends what the child wrote since, without waiting; false once its output has ended.
    bool ReadOutput(std::string& text);
    // Hands the child the signal of the kind.
    void Signal(InterruptKind kind) const;
    // Without waiting: true once the child has ended, with its exit status (the shell's convention,
    // 128 + signal when a signal ended it).
    bool TryWait(int& exitStatus);
    // Until output arrives from any of the children, their output ends, or the timeout passes; a
    // signal ends the wait early.
    static void WaitForOutput(const std::vector<CChildProcess*>& children, std::uint32_t timeoutMilliseconds);

private:
    ProcessId m_pid;
    int m_nOutputFd;  // -1 once the output has ended
};
