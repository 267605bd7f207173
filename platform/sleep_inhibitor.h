#pragma once
// Keeps the computer from going to sleep while the object lives: a "sleep" inhibitor lock of
// logind in "block" mode, asked for over the system bus. Where no logind answers (no system bus, no
// login service on it, a bus that does not answer in time, a refusal) the object holds nothing and
// the caller goes on without it.
//
// On Windows the thread's execution state asks for the system to stay up (ES_SYSTEM_REQUIRED, kept
// with ES_CONTINUOUS) and is cleared again on release; the state belongs to the thread, so the
// object is made and released on one thread. who, why and the timeout play no part there.

#include <cstdint>
#include <string>

// Long enough for a busy logind, short enough that a stuck bus never holds up an install.
inline constexpr std::uint32_t kSleepInhibitorTimeoutMilliseconds = 2000;

class CSleepInhibitor {
public:
    // Asks logind for the inhibitor and waits at most the timeout for it. who and why are what
    // logind shows of the lock (the program's name, what it is doing).
    CSleepInhibitor(const std::wstring& who, const std::wstring& why,
                    std::uint32_t timeoutMilliseconds = kSleepInhibitorTimeoutMilliseconds);
    // Releases the inhibitor.
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    bool IsHeld() const;
    // Lets the computer sleep again; nothing when the inhibitor is not held.
    void Release();

private:
#ifdef _WIN32
    bool m_bHeld;
#else
    // The file descriptor that holds the lock until it is closed.
    int m_fdInhibitor;
#endif
};
