#pragma once
// A named manual-reset event shared by every process of the computer. On Windows it is the event
// object of exactly the name. On POSIX systems it is a 32-bit word in its own shared-memory object
// ("/" + the escaped name), 0 while reset and 1 while set. Set stores 1 and wakes every waiter; only
// Reset clears it; a wait sleeps in the kernel (futex) while the word is 0, so nothing spins.

#include <atomic>
#include <cstdint>
#include <string>

enum class EventWait {
    kSignalled,
    kTimedOut,
    kFailed,  // the event could not be created or opened
};

class CNamedEvent {
public:
    // Opens the event of the name, creating it reset (mode 0600 on POSIX) when it does not exist
    // yet.
    explicit CNamedEvent(const std::wstring& name);
    ~CNamedEvent();
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    bool IsValid() const;
    bool Set();
    bool Reset();
    bool IsSet() const;
    // Returns at once when set; otherwise sleeps until it is set or the timeout (real time, not the
    // replaceable tick count) has passed.
    EventWait Wait(std::uint32_t timeoutMilliseconds);

private:
#ifdef _WIN32
    void* m_hEvent;
#else
    std::atomic<std::uint32_t>* m_pWord;
#endif
};
