#include "platform/device_notice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <pthread.h>

namespace {

struct SNotice {
    NoticeTarget target;
    std::uint32_t event;
    std::uintptr_t parameter;
};

// A handler is shared between the table and the dispatcher while it runs, so the function object
// lives on until its call has returned even when the handler unregisters its own target.
using SharedHandler = std::shared_ptr<NoticeHandler>;

// Lifetime: the registry is made once and never destroyed, and the dispatcher is a detached thread
// that sleeps on the registry's condition variable. A detached thread does not keep the process
// from exiting, and since the registry outlives every static destructor, a dispatcher that is still
// waiting (or running a handler) while the process exits never touches a destroyed mutex or queue.
// The registry stays reachable from a static pointer, so LeakSanitizer does not count it as a leak.
// Joining at exit was rejected: a handler blocked at exit would hang the exit.
class CRegistry {
public:
    static CRegistry& Get()
    {
        static CRegistry* const s_pRegistry = new CRegistry;
        return *s_pRegistry;
    }

    NoticeTarget Register(NoticeHandler handler)
    {
        auto shared = std::make_shared<NoticeHandler>(std::move(handler));
        std::lock_guard<std::mutex> guard(m_mutex);
        StartDispatcherLocked();
        // Handles are never 0 and never one that is still registered, even after the count wraps.
        while (m_nNextTarget == 0 || m_targets.count(m_nNextTarget) != 0) {
            ++m_nNextTarget;
        }
        const NoticeTarget target = m_nNextTarget++;
        m_targets.emplace(target, std::move(shared));
        return target;
    }

    void Unregister(NoticeTarget target)
    {
        if (target == 0) {
            return;  // never registered, and 0 is what m_nRunning holds while no handler runs
        }
        SharedHandler removed;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto found = m_targets.find(target);
            if (found != m_targets.end()) {
                removed = std::move(found->second);
                m_targets.erase(found);
            }
            for (auto notice = m_queue.begin(); notice != m_queue.end();) {
                notice = notice->target == target ? m_queue.erase(notice) : std::next(notice);
            }
            // On the dispatcher thread, any handler that runs is the caller's own (or another's that
            // called us): waiting would wait for ourselves. The table entry is gone, so the
            // dispatcher never calls it again once the current call returns.
            if (std::this_thread::get_id() != m_dispatcherId) {
                // Also when another thread removed the entry first: its call may still be running.
                m_handlerDone.wait(lock, [&] { return m_nRunning != target; });
            }
        }
        // The handler's function object (and what it holds) is destroyed here, outside the lock,
        // unless the dispatcher is still running it (self-unregistration): then it goes when that
        // call returns.
    }

    bool Post(NoticeTarget target, std::uint32_t event, std::uintptr_t parameter)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (target == 0 || m_targets.count(target) == 0) {
            return false;
        }
        // Normally running since the first registration; after a fork the child starts its own.
        if (!m_bDispatcherStarted) {
            try {
                StartDispatcherLocked();
            } catch (const std::system_error&) {
                return false;
            }
        }
        m_queue.push_back({target, event, parameter});
        m_queueChanged.notify_one();
        return true;
    }

private:
    CRegistry()
    {
        pthread_atfork(&CRegistry::BeforeFork, &CRegistry::AfterForkInParent, &CRegistry::AfterForkInChild);
    }

    // Throws std::system_error when no thread can be started.
    void StartDispatcherLocked()
    {
        if (m_bDispatcherStarted) {
            return;
        }
        std::thread dispatcher([this] { Dispatch(); });
        m_dispatcherId = dispatcher.get_id();
        m_bDispatcherStarted = true;
        dispatcher.detach();
    }

    [[noreturn]] void Dispatch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_queueChanged.wait(lock, [&] { return !m_queue.empty(); });
            const SNotice notice = m_queue.front();
            m_queue.pop_front();
            const auto found = m_targets.find(notice.target);
            if (found == m_targets.end()) {
                continue;
            }
            SharedHandler handler = found->second;
            m_nRunning = notice.target;
            lock.unlock();
            // Without the lock, so a handler may post, register and unregister. A handler must not
            // throw: an exception leaving it ends the program, as from any std::thread.
            (*handler)(notice.event, notice.parameter);
            // Dropped before the unregistering thread is told, so that the last reference (and the
            // destruction of the function object) is normally the unregistering thread's.
            handler.reset();
            lock.lock();
            m_nRunning = 0;
            m_handlerDone.notify_all();
        }
    }

    // fork copies only the forking thread: the child must not inherit a mutex held by another
    // thread, nor wait for a dispatcher (or a handler) that does not exist there.
    static void BeforeFork() { Get().m_mutex.lock(); }
    static void AfterForkInParent() { Get().m_mutex.unlock(); }
    static void AfterForkInChild()
    {
        CRegistry& registry = Get();
        // The parent's dispatcher may have been waiting on these; their state means nothing here.
        new (&registry.m_queueChanged) std::condition_variable;
        new (&registry.m_handlerDone) std::condition_variable;
        registry.m_queue.clear();  // the parent delivers them
        registry.m_nRunning = 0;
        registry.m_bDispatcherStarted = false;
        registry.m_dispatcherId = std::thread::id();
        registry.m_mutex.unlock();
    }

    std::mutex m_mutex;
    std::condition_variable m_queueChanged;
    std::condition_variable m_handlerDone;
    std::unordered_map<NoticeTarget, SharedHandler> m_targets;
    std::deque<SNotice> m_queue;
    NoticeTarget m_nNextTarget = 1;
    NoticeTarget m_nRunning = 0;  // whose handler the dispatcher is calling, 0 when none
    bool m_bDispatcherStarted = false;
    std::thread::id m_dispatcherId;
};

} // namespace

NoticeTarget RegisterNoticeTarget(NoticeHandler handler)
{
    return CRegistry::Get().Register(std::move(handler));
}

void UnregisterNoticeTarget(NoticeTarget target)
{
    CRegistry::Get().Unregister(target);
}

bool PostDeviceNotice(NoticeTarget target, std::uint32_t event, std::uintptr_t parameter)
{
    return CRegistry::Get().Post(target, event, parameter);
}
