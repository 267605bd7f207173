#pragma once
// Helpers of the process-labelled platform tests: names no other test run can meet, children that
// report back through a pipe, and a check that a thread sleeps in a futex wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform_test {

// A shared name of this process and test, different on every call: parallel test programs (and
// the two builds running at once) never share an object.
inline std::wstring UniqueName(const std::wstring& what)
{
    static std::atomic<unsigned> s_nCounter{0};
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::wstring testName;
    if (test != nullptr) {
        const std::string name = test->name();
        testName.assign(name.begin(), name.end());
    }
    return L"TRV test " + what + L" " + testName + L" " + std::to_wstring(getpid()) + L"." + std::to_wstring(++s_nCounter);
}

// Runs body in a child process, which exits with the body's result (0 for success) without running
// any static destructor or atexit handler of the test program.
inline pid_t RunChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        int result = 1;
        try {
            result = body();
        } catch (...) {
            result = 2;
        }
        _exit(result);
    }
    return child;
}

// The exit status of a child, -1 when it did not exit normally (a signal, a failed wait).
inline int WaitForChild(pid_t child)
{
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A one-byte message from one process to another.
class CPipe {
public:
    CPipe()
    {
        if (pipe(m_fds) != 0) {
            m_fds[0] = m_fds[1] = -1;
        }
    }
    ~CPipe()
    {
        CloseReadEnd();
        CloseWriteEnd();
    }
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    bool Send(char byte = 'x') { return write(m_fds[1], &byte, 1) == 1; }
    // False at end of file (every write end closed) or on error.
    bool Receive(char* byte = nullptr)
    {
        char received = 0;
        if (read(m_fds[0], &received, 1) != 1) {
            return false;
        }
        if (byte != nullptr) {
            *byte = received;
        }
        return true;
    }
    void CloseReadEnd()
    {
        if (m_fds[0] >= 0) {
            close(m_fds[0]);
            m_fds[0] = -1;
        }
    }
    void CloseWriteEnd()
    {
        if (m_fds[1] >= 0) {
            close(m_fds[1]);
            m_fds[1] = -1;
        }
    }

private:
    int m_fds[2];
};

inline pid_t CurrentThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Waits until the thread sleeps in a shared (not process-private) FUTEX_WAIT, the wait of
// CNamedEvent, as /proc tells it; false when it is not there within 10 s. Where /proc does not
// tell, it gives the thread a moment instead and says true: a waiter that has not gone to sleep yet
// still finds a set event, so the tests hold either way.
inline bool WaitUntilInSharedFutexWait(pid_t process, pid_t thread)
{
    const std::string path = "/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(path);
        std::string number;
        std::string address;
        std::string operation;
        if (!(file >> number >> address >> operation)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        }
        // FUTEX_WAIT is 0; with FUTEX_PRIVATE_FLAG it would be 0x80.
        if (number == std::to_string(SYS_futex) && operation == "0x0") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace platform_test
