#pragma once
// A registered notice target that keeps what it receives, for tests that count device-change
// notices.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/device_notice.h"

// Posted by a test after the steps it checks: notices arrive in posting order, so every notice
// those steps caused stands before it.
inline constexpr std::uint32_t kMarkerNotice = 0x4D4B;

class CNoticeRecorder {
public:
    CNoticeRecorder()
        : m_target(RegisterNoticeTarget([this](std::uint32_t event, std::uintptr_t parameter) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
            m_parameters.push_back(parameter);
            m_changed.notify_all();
        }))
    {
    }
    ~CNoticeRecorder() { UnregisterNoticeTarget(m_target); }

    NoticeTarget Target() const { return m_target; }

    // The events received once count have arrived, or all received within a second.
    std::vector<std::uint32_t> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_events.size() >= count; });
        return m_events;
    }
    // Every event posted before now, expected of them at most: a marker is posted behind them and
    // waited for, and ends the list when it has arrived.
    std::vector<std::uint32_t> UpToNow(std::size_t expected)
    {
        PostDeviceNotice(m_target, kMarkerNotice, 0);
        return WaitFor(expected + 1);
    }
    std::vector<std::uintptr_t> Parameters()
    {
        std::lock_guard lock(m_mutex);
        return m_parameters;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_events;
    std::vector<std::uintptr_t> m_parameters;
    NoticeTarget m_target;
};
