#pragma once
// A thread that can be asked to stop, waited for with a time-out, and abandoned when it does not
// end in time. No thread is ended from outside (POSIX cannot, and on Windows TerminateThread can
// leave a lock held for ever), so a thread that is late is left to finish by itself: whatever its
// body touches must be kept alive by the body (a shared pointer it holds), and once a stop is
// requested the thread's waits end early so that it finishes as soon as it can.
// A stopping thread's sleeps (Sleep of the system clock) return at once, and its named-lock waits
// give up.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class CStoppableThread {
public:
    CStoppableThread();
    // Never blocks: a thread still running is abandoned.
    ~CStoppableThread();
    CStoppableThread(const CStoppableThread&) = delete;
    CStoppableThread& operator=(const CStoppableThread&) = delete;

    // Runs the body on a new thread. False when no thread could be created or one was started.
    bool Start(std::function<void()> body);
    void RequestStop();
    // Waits at most the time-out for the body to return. True when it has; the thread is then
    // joined.
    bool WaitForEnd(std::uint32_t timeoutMilliseconds);
    // Lets the thread run on by itself; it can still be asked whether it has ended.
    void Abandon();
    bool HasEnded() const;

    struct SStopState;

private:
    std::shared_ptr<SStopState> m_pState;
    std::thread m_thread;
};

// Whether the calling thread is a stoppable thread that was asked to stop.
bool IsStopRequested();
// Sleeps the time, or less when the calling thread is asked to stop meanwhile. False when it was.
bool SleepUnlessStopped(std::uint32_t milliseconds);
