/*
 * Runs a body on a thread that cooperates in stopping. The owner and the thread share one stop
 * state: RequestStop sets its flag and wakes sleepers, the body notices through IsStopRequested or
 * SleepUnlessStopped, and the thread marks its end there for WaitForEnd. The two free functions
 * find the state through a thread-local pointer.
 */
#include "platform/stoppable_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

struct CStoppableThread::SStopState {
    std::mutex mutex;
    std::condition_variable changed;
    bool bStopRequested = false;
    bool bEnded = false;
};

namespace {

// The stop state of the calling thread; null for threads not started by CStoppableThread. The
// thread's body holds the state, so it lives as long as the thread.
thread_local CStoppableThread::SStopState* t_pStopState = nullptr;

} // namespace

CStoppableThread::CStoppableThread() : m_pState(std::make_shared<SStopState>()) {}

// Detaching matters because destroying a joinable std::thread terminates the program.
CStoppableThread::~CStoppableThread()
{
    if (m_thread.joinable()) {
        RequestStop();
        Abandon();
    }
}

bool CStoppableThread::Start(std::function<void()> body)
{
    if (m_thread.joinable() || !body) {
        return false;
    }
    try {
        // The lambda holds the shared state and not this, so an abandoned thread can outlive the
        // object.
        m_thread = std::thread([state = m_pState, body = std::move(body)] {
            t_pStopState = state.get();
            body();
            t_pStopState = nullptr;
            std::lock_guard<std::mutex> lock(state->mutex);
            state->bEnded = true;
            state->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CStoppableThread::RequestStop()
{
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->bStopRequested = true;
    m_pState->changed.notify_all();
}

bool CStoppableThread::WaitForEnd(std::uint32_t timeoutMilliseconds)
{
    {
        std::unique_lock<std::mutex> lock(m_pState->mutex);
        // The predicate ignores wake-ups from RequestStop, which signals the same condition
        // variable. If no thread was ever started, the wait runs into its time-out.
        if (!m_pState->changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                        [this] { return m_pState->bEnded; })) {
            return false;
        }
    }
    // An abandoned or already joined thread has nothing left to join.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return true;
}

void CStoppableThread::Abandon()
{
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

bool CStoppableThread::HasEnded() const
{
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->bEnded;
}

bool IsStopRequested()
{
    if (t_pStopState == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(t_pStopState->mutex);
    return t_pStopState->bStopRequested;
}

bool SleepUnlessStopped(std::uint32_t milliseconds)
{
    if (t_pStopState == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return true;
    }
    std::unique_lock<std::mutex> lock(t_pStopState->mutex);
    // wait_for returns the flag's value, so a stop requested earlier ends the sleep at once with
    // false.
    return !t_pStopState->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                           [] { return t_pStopState->bStopRequested; });
}
