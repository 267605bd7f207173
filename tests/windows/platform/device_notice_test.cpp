/*
 * Checks that notices posted to a registered target reach its handler in order, on one thread
 * other than the poster's, from another process too, and no longer once the target is
 * unregistered. The recorder stores what its handler gets under a mutex; a test posts to its
 * target and then blocks in WaitFor until enough notices have come. For the cross-process case the
 * program starts itself again in the post-notice role. Two tests show that nothing more arrives by
 * sending a notice to a second target and waiting for that one.
 */
#include "platform/device_notice.h"

#include "tests/windows/platform/test_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/windows_api.h"
#include <dbt.h>

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// Arguments: target handle (decimal), parameter. Posts a devices-changed notice from this process.
int PostNoticeRole(const std::vector<std::wstring>& arguments)
{
    // Window handles have 32 significant bits even in a 64-bit process, so the 32-bit unsigned
    // long of stoul holds the whole target.
    const auto target = static_cast<NoticeTarget>(std::stoul(arguments.at(0)));
    return PostDeviceNotice(target, kNoticeDevNodesChanged, std::stoul(arguments.at(1))) ? 0 : 1;
}

// The initialiser does the registering, before main looks up the role.
const bool g_bRoleRegistered = RegisterChildRole(L"post-notice", &PostNoticeRole);

bool IsMessageOnlyWindow(HWND window)
{
    // Message-only windows are children of HWND_MESSAGE and are left out of ordinary top-level
    // enumeration. Passing the last hit back as the child to start after steps through them one by
    // one.
    for (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); found != nullptr;
         found = FindWindowExW(HWND_MESSAGE, found, nullptr, nullptr)) {
        if (found == window) {
            return true;
        }
    }
    return false;
}

struct SReceived {
    std::uint32_t event;
    std::uintptr_t parameter;
    DWORD thread;

    bool operator==(const SReceived&) const = default;
};

// A registered target that records what reaches it.
class CNoticeRecorder {
public:
    CNoticeRecorder()
        : m_target(RegisterNoticeTarget([this](std::uint32_t event, std::uintptr_t parameter) {
            std::lock_guard lock(m_mutex);
            m_received.push_back({event, parameter, GetCurrentThreadId()});
            m_changed.notify_all();
        }))
    {
    }
    // The handler holds this pointer, so the target has to go before the mutex and the vector do.
    ~CNoticeRecorder() { UnregisterNoticeTarget(m_target); }

    NoticeTarget Target() const { return m_target; }

    // Returns a copy taken under the lock, of whatever has come by then: fewer than count after a
    // timeout, possibly more otherwise. Callers therefore check the size before they index.
    std::vector<SReceived> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kPatience, [&] { return m_received.size() >= count; });
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SReceived> m_received;
    // Declared last so that it is initialised last: the handler can run as soon as the target is
    // registered, and by then the mutex, condition variable and vector must exist.
    NoticeTarget m_target;
};

TEST(DeviceNoticeTest, ATargetIsAMessageOnlyWindowThatGetsWmDeviceChange)
{
    CNoticeRecorder recorder;
    ASSERT_NE(recorder.Target(), 0u);
    // The target's number is the window handle itself, so the test can post the raw message and
    // pin down its layout: event in wParam, parameter in lParam.
    const auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(recorder.Target()));
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsMessageOnlyWindow(window));
    ASSERT_TRUE(PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 5));
    const std::vector<SReceived> received = recorder.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].event, static_cast<std::uint32_t>(DBT_DEVNODES_CHANGED));
    EXPECT_EQ(received[0].parameter, 5u);
    EXPECT_NE(received[0].thread, GetCurrentThreadId()) << "delivered on the dispatcher's thread";
}

TEST(DeviceNoticeTest, NoticesArriveInPostingOrderOnOneThread)
{
    CNoticeRecorder recorder;
    for (std::uintptr_t parameter = 0; parameter < 50; ++parameter) {
        // The events alternate, so a mix-up of order shows in both fields: parameter 3 is odd and
        // must arrive fourth, as a machine-status notice.
        ASSERT_TRUE(PostDeviceNotice(recorder.Target(), parameter % 2 ? kNoticeMachineStatusChanged : kNoticeDevNodesChanged,
                                     parameter));
    }
    const std::vector<SReceived> received = recorder.WaitFor(50);
    ASSERT_EQ(received.size(), 50u);
    for (std::uintptr_t parameter = 0; parameter < 50; ++parameter) {
        EXPECT_EQ(received[parameter].parameter, parameter);
        EXPECT_EQ(received[parameter].event, parameter % 2 ? kNoticeMachineStatusChanged : kNoticeDevNodesChanged);
        EXPECT_EQ(received[parameter].thread, received[0].thread);
    }
}

TEST(DeviceNoticeTest, ANoticeFromAnotherProcessArrives)
{
    CNoticeRecorder recorder;
    ASSERT_EQ(RunChild(L"post-notice", {std::to_wstring(recorder.Target()), L"77"}), 0);
    const std::vector<SReceived> received = recorder.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].event, kNoticeDevNodesChanged);
    EXPECT_EQ(received[0].parameter, 77u);
}

TEST(DeviceNoticeTest, AfterUnregisteringNothingArrivesAndPostingFails)
{
    std::mutex mutex;
    int calls = 0;
    const NoticeTarget target = RegisterNoticeTarget([&](std::uint32_t, std::uintptr_t) {
        std::lock_guard lock(mutex);
        ++calls;
    });
    ASSERT_NE(target, 0u);
    for (int i = 0; i < 20; ++i) {
        PostDeviceNotice(target, kNoticeDevNodesChanged, 0);
    }
    UnregisterNoticeTarget(target);
    // Taken only after unregistering, as the handler needs the same mutex. It stays held to the
    // end of the test, so a late handler call would block the dispatcher's thread and the later
    // recorder would get nothing.
    std::lock_guard lock(mutex);
    const int callsAtUnregister = calls;
    EXPECT_FALSE(PostDeviceNotice(target, kNoticeDevNodesChanged, 0));
    EXPECT_FALSE(PostDeviceNotice(0, kNoticeDevNodesChanged, 0));
    // Another target's notice passes the dispatcher after everything queued before it.
    CNoticeRecorder later;
    ASSERT_TRUE(PostDeviceNotice(later.Target(), kNoticeDevNodesChanged, 1));
    ASSERT_EQ(later.WaitFor(1).size(), 1u);
    EXPECT_EQ(calls, callsAtUnregister);
}

TEST(DeviceNoticeTest, AHandlerMayUnregisterItsOwnTarget)
{
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    NoticeTarget target = 0;
    target = RegisterNoticeTarget([&](std::uint32_t, std::uintptr_t) {
        // Unregisters before counting, so when the test sees calls == 1 the target is already
        // gone. The handler reads target by reference; it is set by then because the first notice
        // is posted after the assignment.
        UnregisterNoticeTarget(target);
        std::lock_guard lock(mutex);
        ++calls;
        changed.notify_all();
    });
    ASSERT_TRUE(PostDeviceNotice(target, kNoticeDevNodesChanged, 0));
    ASSERT_TRUE(PostDeviceNotice(target, kNoticeDevNodesChanged, 0));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return calls == 1; }));
    }
    // Its notice is queued behind the earlier ones, so once it has arrived a second call of the
    // first handler would already have been counted.
    CNoticeRecorder later;
    ASSERT_TRUE(PostDeviceNotice(later.Target(), kNoticeDevNodesChanged, 1));
    ASSERT_EQ(later.WaitFor(1).size(), 1u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1) << "the second notice was dropped with the window";
}

} // namespace
