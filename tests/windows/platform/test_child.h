#pragma once
// The test program started again as a child process in a role: the child's main runs the role
// named by its first argument instead of the tests, and its exit code is the role's result.

#include <cstdint>
#include <string>
#include <vector>

using ChildRole = int (*)(const std::vector<std::wstring>& arguments);

// Makes the role known under the name; for a namespace-scope initialiser.
bool RegisterChildRole(const wchar_t* name, ChildRole role);

// A child running this program in a role. The destructor waits for it (at most 30 s) and ends it
// if it is still running then.
class CTestChild {
public:
    CTestChild(const std::wstring& role, const std::vector<std::wstring>& arguments);
    ~CTestChild();
    CTestChild(const CTestChild&) = delete;
    CTestChild& operator=(const CTestChild&) = delete;

    bool IsStarted() const { return m_hProcess != nullptr; }
    // The role's exit code; -1 when the child has not ended within the timeout or never started.
    int Wait(std::uint32_t timeoutMilliseconds = 30000);

private:
    void* m_hProcess;
};

// Runs the role in a child to its end and returns its exit code.
int RunChild(const std::wstring& role, const std::vector<std::wstring>& arguments);

// A name no other test run meets: the prefix, this process's id and the text.
std::wstring UniqueObjectName(const std::wstring& prefix, const std::wstring& text);
