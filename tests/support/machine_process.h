#pragma once
// The simulated machine program, started by a test as a separate process with its event log as
// JSON lines on a pipe. The test waits for its events and stops it when done (SIGTERM; on Windows
// TerminateProcess, since a process there may have no console to take a Ctrl+Break: what it
// created goes with its handles).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMachineProcess {
public:
    // Starts the program with the arguments and "--log -", and waits until it reports it is ready.
    explicit CMachineProcess(std::vector<std::string> arguments);
    ~CMachineProcess();
    CMachineProcess(const CMachineProcess&) = delete;
    CMachineProcess& operator=(const CMachineProcess&) = delete;

    bool IsReady() const { return m_bReady; }
    // The JSON lines logged so far whose event is kind.
    std::vector<std::string> Events(const std::string& kind) const;
    // Waits until at least count events of the kind (and matching, when given) have been logged;
    // false after the timeout.
    bool WaitForEvents(const std::string& kind, std::size_t count, std::uint32_t timeoutMilliseconds,
                       const std::function<bool(const std::string&)>& matches = nullptr) const;
    // Stops the program; its exit status (the shell's convention, 128 + signal when killed; on
    // Windows the exit code it is ended with, 143 as for SIGTERM).
    int Stop();

private:
    static constexpr std::uint32_t kReadyTimeout = 5000;

    // Reads the log from the pipe until it ends.
    void ReadLog(std::intptr_t pipe);
    // Keeps the whole JSON lines of what has arrived in pending, and removes them from it.
    void TakeLogLines(std::string& pending);

    std::intptr_t m_process;  // its process id on POSIX systems, its HANDLE on Windows; -1 when none
    bool m_bReady;
    int m_nExitStatus;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logged;
    std::vector<std::string> m_lines;
    std::thread m_reader;
};

// The options that serve the machine's TCP end on the address, on ports the system chooses.
std::vector<std::string> LanEndOptions(const std::string& address);

// The TCP ports the machine reported ready on; 0 for a port it did not report.
struct SLanPorts {
    std::uint16_t control = 0;
    std::uint16_t data = 0;
};
SLanPorts ReadyLanPorts(const CMachineProcess& machine);

// A number field of one JSON log line, or -1 when it has none.
long long JsonNumber(const std::string& line, const std::string& field);
// A text field of one JSON log line, empty when it has none.
std::string JsonText(const std::string& line, const std::string& field);
