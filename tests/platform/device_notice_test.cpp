/*
 * Exercises the queue that carries posted notices to registered handlers on a single dispatcher
 * thread. The tests register handlers, post from one or several threads and then check order,
 * thread, the life of a handle and what unregistering leaves behind. Targets belong to the whole
 * process, so tests unregister what they registered before the objects their handlers refer to go
 * away. To show that a call did not happen, they first let a marker notice pass through the queue.
 * Two tests use a second process: one forks, the other runs this program again with an environment
 * variable that starts an exit scenario before main.
 */
#include "platform/device_notice.h"

#include "tests/platform/process_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

using platform_test::RunChild;
using platform_test::WaitForChild;

// An upper limit for failures; a wait ends as soon as its notices are there, so a passing test
// does not spend it.
constexpr auto kDeliveryTimeout = std::chrono::seconds(20);
constexpr char kExitScenarioVariable[] = "TRV_DEVICE_NOTICE_EXIT_SCENARIO";

// One delivered notice, with the thread that called the handler.
struct SReceived {
    std::uint32_t event;
    std::uintptr_t parameter;
    std::thread::id thread;

    bool operator==(const SReceived& other) const = default;
};

// Collects the notices of one target as they come.
class CReceiver {
public:
    // The handler keeps a bare pointer to this receiver, so its target must be unregistered before
    // the receiver is destroyed.
    NoticeHandler Handler()
    {
        return [this](std::uint32_t event, std::uintptr_t parameter) { Receive(event, parameter); };
    }

    void Receive(std::uint32_t event, std::uintptr_t parameter)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Runs inside the handler's call, so the id is that of the delivering thread.
        m_received.push_back({event, parameter, std::this_thread::get_id()});
        m_changed.notify_all();
    }

    // False when fewer than count notices came within the delivery timeout.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Tests the total collected so far, so notices that came before the wait count as well and
        // a spurious wakeup does no harm.
        return m_changed.wait_for(lock, kDeliveryTimeout, [&] { return m_received.size() >= count; });
    }

    std::vector<SReceived> Received()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A copy, so the caller can look through it without the lock while more notices come in.
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SReceived> m_received;
};

// Waits until every notice posted so far to any target has been delivered: the dispatcher keeps
// the posting order, so a notice posted now to a fresh target arrives after all of them.
bool DrainNotices()
{
    CReceiver marker;
    const NoticeTarget target = RegisterNoticeTarget(marker.Handler());
    // With a failed post there is nothing to wait for, and the wait is skipped. A handler that is
    // still blocked would hold up the marker too, so tests release theirs before draining.
    const bool drained = PostDeviceNotice(target, 0, 0) && marker.WaitFor(1);
    // Must come before marker goes out of scope, as the handler points to it.
    UnregisterNoticeTarget(target);
    return drained;
}

TEST(DeviceNoticeTest, NoticesArriveOnTheDispatcherInPostingOrderWithEventAndParameter)
{
    CReceiver first;
    CReceiver second;
    const NoticeTarget firstTarget = RegisterNoticeTarget(first.Handler());
    const NoticeTarget secondTarget = RegisterNoticeTarget(second.Handler());
    ASSERT_NE(firstTarget, 0u);
    ASSERT_NE(secondTarget, 0u);
    ASSERT_NE(firstTarget, secondTarget);

    constexpr std::uintptr_t kCount = 200;
    for (std::uintptr_t i = 0; i < kCount; ++i) {
        // Every third notice goes to the second target and the event alternates between two
        // values, so a mixed-up target, event or parameter shows.
        ASSERT_TRUE(PostDeviceNotice(i % 3 == 0 ? secondTarget : firstTarget, kNoticeDevNodesChanged + i % 2, i));
    }
    // Nearly the largest value the type holds, so a parameter cut to fewer bits on the way would
    // not compare equal.
    const std::uintptr_t large = ~std::uintptr_t{0} - 1;
    ASSERT_TRUE(PostDeviceNotice(firstTarget, 0xFFFFFFFFu, large));

    // Of the parameters 0 to 199, (200 + 2) / 3 = 67 are multiples of 3 and go to the second
    // target. The first gets the other 133 and the large one, 134 in all.
    ASSERT_TRUE(first.WaitFor(kCount - (kCount + 2) / 3 + 1));
    ASSERT_TRUE(second.WaitFor((kCount + 2) / 3));
    const std::vector<SReceived> toFirst = first.Received();
    const std::vector<SReceived> toSecond = second.Received();
    std::vector<std::uintptr_t> firstParameters;
    std::vector<std::uintptr_t> secondParameters;
    for (std::uintptr_t i = 0; i < kCount; ++i) {
        (i % 3 == 0 ? secondParameters : firstParameters).push_back(i);
    }
    // The waits above are satisfied by at least so many notices; these checks make the numbers
    // exact before the lists are indexed.
    ASSERT_EQ(toFirst.size(), firstParameters.size() + 1);
    ASSERT_EQ(toSecond.size(), secondParameters.size());
    for (std::size_t i = 0; i < firstParameters.size(); ++i) {
        EXPECT_EQ(toFirst[i].parameter, firstParameters[i]);
        EXPECT_EQ(toFirst[i].event, kNoticeDevNodesChanged + firstParameters[i] % 2);
    }
    EXPECT_EQ(toFirst.back().event, 0xFFFFFFFFu);
    EXPECT_EQ(toFirst.back().parameter, large);
    for (std::size_t i = 0; i < secondParameters.size(); ++i) {
        EXPECT_EQ(toSecond[i].parameter, secondParameters[i]);
    }
    // Delivered by one thread, and not the poster's.
    const std::thread::id dispatcher = toFirst.front().thread;
    EXPECT_NE(dispatcher, std::this_thread::get_id());
    for (const SReceived& notice : toFirst) {
        EXPECT_EQ(notice.thread, dispatcher);
    }
    for (const SReceived& notice : toSecond) {
        EXPECT_EQ(notice.thread, dispatcher);
    }

    UnregisterNoticeTarget(firstTarget);
    UnregisterNoticeTarget(secondTarget);
}

TEST(DeviceNoticeTest, PostingNeverWaitsForABusyHandler)
{
    // entered tells the test that the handler is in its call, and release lets the handler out of
    // it.
    std::latch entered(1);
    std::latch release(1);
    CReceiver receiver;
    const NoticeTarget busy = RegisterNoticeTarget([&](std::uint32_t event, std::uintptr_t parameter) {
        receiver.Receive(event, parameter);
        // The first notice alone blocks; the later ones pass straight through once it is released.
        if (parameter == 0) {
            entered.count_down();
            release.wait();
        }
    });
    CReceiver other;
    const NoticeTarget otherTarget = RegisterNoticeTarget(other.Handler());

    ASSERT_TRUE(PostDeviceNotice(busy, kNoticeDevNodesChanged, 0));
    entered.wait();
    // The handler sits in its call until released: every post still returns, from this thread and
    // from others.
    for (std::uintptr_t i = 1; i <= 50; ++i) {
        // EXPECT rather than ASSERT until the release below: an early return would leave the
        // dispatcher waiting on a latch that no longer exists.
        EXPECT_TRUE(PostDeviceNotice(busy, kNoticeDevNodesChanged, i));
    }
    std::thread([&] {
        EXPECT_TRUE(PostDeviceNotice(busy, kNoticeDevNodesChanged, 51));
        EXPECT_TRUE(PostDeviceNotice(otherTarget, kNoticeDevNodesChanged, 1));
    }).join();
    // The blocked notice was recorded before its wait. The other target has nothing yet, since the
    // same dispatcher serves both.
    EXPECT_EQ(receiver.Received().size(), 1u);
    EXPECT_TRUE(other.Received().empty());
    release.count_down();

    // Parameters 0 to 51, the last of them posted from the other thread after that loop was done.
    ASSERT_TRUE(receiver.WaitFor(52));
    ASSERT_TRUE(other.WaitFor(1));
    const std::vector<SReceived> received = receiver.Received();
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].parameter, i);
    }
    UnregisterNoticeTarget(busy);
    UnregisterNoticeTarget(otherTarget);
}

TEST(DeviceNoticeTest, UnregisterWaitsForTheRunningCallDropsQueuedNoticesAndEndsAllCalls)
{
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> running{false};
    std::atomic<int> calls{0};
    const NoticeTarget target = RegisterNoticeTarget([&](std::uint32_t, std::uintptr_t) {
        running = true;
        ++calls;
        // Just the first call blocks. A wrongly delivered later notice would run through and raise
        // the count instead of hanging the test.
        if (calls == 1) {
            entered.count_down();
            release.wait();
            // Still in the call for a moment after the release.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        running = false;
    });
    CReceiver other;
    const NoticeTarget otherTarget = RegisterNoticeTarget(other.Handler());

    for (std::uintptr_t i = 0; i < 5; ++i) {
        // The notices of the two targets alternate in the queue, so dropping those of one must
        // pick them out from between the others.
        ASSERT_TRUE(PostDeviceNotice(target, kNoticeDevNodesChanged, i));
        ASSERT_TRUE(PostDeviceNotice(otherTarget, kNoticeDevNodesChanged, i));
    }
    entered.wait();

    std::atomic<bool> unregistered{false};
    // Starts as true, so the check below passes only if the thread really read false after its
    // unregistration. The join makes the plain bool readable here.
    bool runningAfterUnregister = true;
    std::thread unregistering([&] {
        UnregisterNoticeTarget(target);
        runningAfterUnregister = running;
        unregistered = true;
    });
    // The target is gone at once for posters, even while its last call runs.
    while (PostDeviceNotice(target, kNoticeDevNodesChanged, 99)) {
        std::this_thread::yield();
    }
    // Comes after the target is known to be gone. Released earlier, the dispatcher could rightly
    // deliver the next queued notice and the count of 1 would not hold.
    release.count_down();
    unregistering.join();

    EXPECT_TRUE(unregistered);
    EXPECT_FALSE(runningAfterUnregister);
    EXPECT_FALSE(PostDeviceNotice(target, kNoticeDevNodesChanged, 100));
    // The other target's notices were not dropped with it.
    ASSERT_TRUE(other.WaitFor(5));
    // After this a wrongly kept notice would have been delivered, so the counts below are final.
    ASSERT_TRUE(DrainNotices());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other.Received().size(), 5u);
    UnregisterNoticeTarget(otherTarget);
}

TEST(DeviceNoticeTest, UnregisteredHandlerIsNeverCalledAndItsFunctionIsReleased)
{
    auto token = std::make_shared<int>(0);
    std::atomic<int> calls{0};
    const NoticeTarget target = RegisterNoticeTarget([token, &calls](std::uint32_t, std::uintptr_t) { ++calls; });
    // One reference is the test's and one belongs to the registered function.
    EXPECT_EQ(token.use_count(), 2);
    UnregisterNoticeTarget(target);
    // The function has been destroyed by the time the call returns, not at some later moment on
    // the dispatcher.
    EXPECT_EQ(token.use_count(), 1);

    EXPECT_FALSE(PostDeviceNotice(target, kNoticeDevNodesChanged, 1));
    ASSERT_TRUE(DrainNotices());
    EXPECT_EQ(calls, 0);
    // A second unregistration of the same handle changes nothing.
    UnregisterNoticeTarget(target);
    // Zero stands for no target, and unregistering it does nothing.
    UnregisterNoticeTarget(0);
}

TEST(DeviceNoticeTest, PostingToNoTargetOrAnUnknownOneFailsAndQueuesNothing)
{
    EXPECT_FALSE(PostDeviceNotice(0, kNoticeDevNodesChanged, 1));
    EXPECT_FALSE(PostDeviceNotice(0xFFFFFFFFu, kNoticeDevNodesChanged, 1));

    CReceiver receiver;
    const NoticeTarget target = RegisterNoticeTarget(receiver.Handler());
    EXPECT_FALSE(PostDeviceNotice(target + 1, kNoticeDevNodesChanged, 1));
    // The handle below, or two above where that would be zero, which is tested already: target 5
    // gives 4, target 1 gives 3.
    EXPECT_FALSE(PostDeviceNotice(target - 1 == 0 ? target + 2 : target - 1, kNoticeDevNodesChanged, 1));
    ASSERT_TRUE(PostDeviceNotice(target, kNoticeDevNodesChanged, 2));
    ASSERT_TRUE(receiver.WaitFor(1));
    ASSERT_TRUE(DrainNotices());
    // The one accepted post; the refused ones left nothing in the queue.
    EXPECT_EQ(receiver.Received().size(), 1u);
    UnregisterNoticeTarget(target);
}

TEST(DeviceNoticeTest, HandlerThatUnregistersItsOwnTargetReturnsAndIsNotCalledAgain)
{
    auto token = std::make_shared<int>(0);
    std::atomic<int> calls{0};
    std::atomic<bool> returnedFromUnregister{false};
    // The handler needs its own handle, which is known only when RegisterNoticeTarget returns, so
    // it reads it from this shared place.
    auto target = std::make_shared<std::atomic<NoticeTarget>>(0);
    std::latch registered(1);
    target->store(RegisterNoticeTarget([&, token, target](std::uint32_t, std::uintptr_t) {
        // Waits until the handle is stored and the three notices are posted, so two are still
        // queued when the first call unregisters the target.
        registered.wait();
        ++calls;
        // Unregistering otherwise waits for the running call to end. From inside that call it must
        // return at once, or the dispatcher would wait for itself.
        UnregisterNoticeTarget(*target);
        returnedFromUnregister = true;
        // The function object must still be alive here, with what it holds.
        EXPECT_EQ(token.use_count(), 2);
        EXPECT_FALSE(PostDeviceNotice(*target, kNoticeDevNodesChanged, 9));
    }));
    for (std::uintptr_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(PostDeviceNotice(*target, kNoticeDevNodesChanged, i));
    }
    registered.count_down();

    ASSERT_TRUE(DrainNotices());
    // Three notices were posted; the two behind the first were dropped.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(returnedFromUnregister);
    EXPECT_FALSE(PostDeviceNotice(*target, kNoticeDevNodesChanged, 3));
    // The handler went with its last call.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(DeviceNoticeTest, HandlerMayPostRegisterAndUnregisterOtherTargets)
{
    CReceiver receiver;
    std::atomic<NoticeTarget> created{0};
    // Exists just to be unregistered by the handler below.
    std::atomic<NoticeTarget> toRemove{RegisterNoticeTarget([](std::uint32_t, std::uintptr_t) {})};
    const NoticeTarget target = RegisterNoticeTarget([&](std::uint32_t event, std::uintptr_t parameter) {
        if (event == 1) {
            // The calls from here run on the dispatcher inside a delivery, so they must not wait
            // for that delivery to finish.
            UnregisterNoticeTarget(toRemove);
            created = RegisterNoticeTarget(receiver.Handler());
            // Delivered after this handler returns, as the same thread has to call it; 41 arrives
            // as 42.
            PostDeviceNotice(created, 2, parameter + 1);
        }
    });
    ASSERT_TRUE(PostDeviceNotice(target, 1, 41));
    ASSERT_TRUE(receiver.WaitFor(1));
    EXPECT_EQ(receiver.Received().front().parameter, 42u);
    EXPECT_FALSE(PostDeviceNotice(toRemove, 1, 0));
    UnregisterNoticeTarget(target);
    UnregisterNoticeTarget(created);
}

TEST(DeviceNoticeTest, HandlesAreDistinctAndNonZeroWhileRegistered)
{
    std::set<NoticeTarget> targets;
    for (int i = 0; i < 100; ++i) {
        const NoticeTarget target = RegisterNoticeTarget([](std::uint32_t, std::uintptr_t) {});
        EXPECT_NE(target, 0u);
        // insert reports false for a handle given out before. The targets stay registered until
        // the loop is done, as the promise covers just that time.
        EXPECT_TRUE(targets.insert(target).second) << target;
    }
    for (NoticeTarget target : targets) {
        UnregisterNoticeTarget(target);
    }
}

TEST(DeviceNoticeTest, ConcurrentPostersKeepEachOnesOrder)
{
    std::mutex mutex;
    // One list for each poster; the event carries the poster's index.
    std::vector<std::vector<std::uintptr_t>> byPoster(4);
    std::atomic<int> received{0};
    const NoticeTarget target = RegisterNoticeTarget([&](std::uint32_t event, std::uintptr_t parameter) {
        std::lock_guard<std::mutex> guard(mutex);
        byPoster.at(event).push_back(parameter);
        ++received;
    });
    std::vector<std::thread> posters;
    for (std::uint32_t poster = 0; poster < byPoster.size(); ++poster) {
        // Takes both values by copy, because poster changes while the threads already run.
        posters.emplace_back([target, poster] {
            for (std::uintptr_t i = 0; i < 500; ++i) {
                EXPECT_TRUE(PostDeviceNotice(target, poster, i));
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    // The posters have been joined, so the marker is behind all of their notices.
    ASSERT_TRUE(DrainNotices());
    UnregisterNoticeTarget(target);
    // Four posters with 500 notices each.
    ASSERT_EQ(received, 2000);
    for (const std::vector<std::uintptr_t>& parameters : byPoster) {
        ASSERT_EQ(parameters.size(), 500u);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            // Notices of different posters may mix in any order, but within one list they must run
            // 0, 1, 2 and so on.
            EXPECT_EQ(parameters[i], i);
        }
    }
}

TEST(DeviceNoticeTest, MainNoticeTargetIsOneValueForTheProcess)
{
    const NoticeTarget previous = GetMainNoticeTarget();
    SetMainNoticeTarget(1234);
    EXPECT_EQ(GetMainNoticeTarget(), 1234u);
    NoticeTarget seen = 0;
    // Read from another thread to show that the value is shared by the process and not kept for
    // each thread.
    std::thread([&] { seen = GetMainNoticeTarget(); }).join();
    EXPECT_EQ(seen, 1234u);
    SetMainNoticeTarget(0);
    EXPECT_EQ(GetMainNoticeTarget(), 0u);
    SetMainNoticeTarget(previous);
}

// ThreadSanitizer cannot follow a child that starts threads after a threaded parent forked it.
constexpr bool IsThreadSanitized()
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

TEST(DeviceNoticeTest, ForkedChildDeliversItsOwnNotices)
{
    if (IsThreadSanitized()) {
        GTEST_SKIP() << "a threaded child of a fork";
    }
    CReceiver parentReceiver;
    const NoticeTarget target = RegisterNoticeTarget(parentReceiver.Handler());
    // Delivering one notice makes sure that the parent's dispatcher is running before the fork.
    ASSERT_TRUE(PostDeviceNotice(target, kNoticeDevNodesChanged, 1));
    ASSERT_TRUE(parentReceiver.WaitFor(1));

    // The child reports through its exit code: 10 for the inherited target, 11 for one of its own.
    // Its copy of parentReceiver already holds the first notice, hence the wait for 2.
    const pid_t child = RunChild([&] {
        // The parent's dispatcher did not come along; the child starts one of its own.
        if (!PostDeviceNotice(target, kNoticeDevNodesChanged, 2) || !parentReceiver.WaitFor(2)) {
            return 10;
        }
        CReceiver childReceiver;
        const NoticeTarget own = RegisterNoticeTarget(childReceiver.Handler());
        if (!PostDeviceNotice(own, kNoticeDevNodesChanged, 3) || !childReceiver.WaitFor(1)) {
            return 11;
        }
        UnregisterNoticeTarget(own);
        UnregisterNoticeTarget(target);
        return 0;
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(WaitForChild(child), 0);
    ASSERT_TRUE(DrainNotices());
    // The child's notice went to the child's copy of the receiver only.
    EXPECT_EQ(parentReceiver.Received().size(), 1u);
    UnregisterNoticeTarget(target);
}

// Run in a fresh copy of the test program (see below): a process exits normally while a handler
// is stuck in its call, notices wait behind it and targets are still registered. Neither the exit
// nor the static destructors may crash, hang or (under AddressSanitizer) report a leak.
[[noreturn]] void RunExitScenario()
{
    // Static, so the lambda needs no capture and the stuck handler refers to nothing on the stack.
    static std::atomic<bool> s_bEntered{false};
    const NoticeTarget stuck = RegisterNoticeTarget([](std::uint32_t, std::uintptr_t) {
        s_bEntered = true;
        for (;;) {
            pause();
        }
    });
    const NoticeTarget idle = RegisterNoticeTarget([](std::uint32_t, std::uintptr_t) {});
    PostDeviceNotice(stuck, kNoticeDevNodesChanged, 1);
    const auto deadline = std::chrono::steady_clock::now() + kDeliveryTimeout;
    while (!s_bEntered) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A code of its own for a handler that did not start in time, so that case does not
            // pass for a good exit.
            std::exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Both wait behind the stuck call, so the queue is not empty when the process ends.
    PostDeviceNotice(stuck, kNoticeDevNodesChanged, 2);
    PostDeviceNotice(idle, kNoticeDevNodesChanged, 3);
    // exit, unlike _exit, runs the static destructors, which is what the scenario is about.
    std::exit(0);
}

// Before main, so the scenario's process holds nothing of the test framework.
const bool g_bExitScenario = [] {
    // Just the presence of the variable counts, not its value. RunExitScenario ends the process,
    // so main is not reached, and the notice code has to work during static initialization.
    if (std::getenv(kExitScenarioVariable) != nullptr) {
        RunExitScenario();
    }
    return false;
}();

TEST(DeviceNoticeTest, ProcessExitsCleanlyWhileTheDispatcherIsBusyAndTargetsRemain)
{
    ASSERT_FALSE(g_bExitScenario);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // Leaves out a setting already in the environment, so the one added below is the only one.
        if (std::strncmp(*variable, kExitScenarioVariable, std::strlen(kExitScenarioVariable)) != 0) {
            variables.emplace_back(*variable);
        }
    }
    variables.push_back(std::string(kExitScenarioVariable) + "=1");
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        // Points into the strings, so variables must not change from here until execve.
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    // On Linux this link leads to the running program, so the child starts the same test binary
    // again.
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};

    // The environment and arguments are built before the fork. The child of a process with several
    // threads may do little before its exec, as a lock held by another thread would stay locked in
    // it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execve(program, arguments, environment.data());
        // Reached if execve failed. _exit skips the exit handlers and static destructors copied
        // from the parent.
        _exit(127);
    }
    // Zero comes from the scenario's own exit; a crash, the late handler's 3 or a failed exec
    // would not match it.
    EXPECT_EQ(WaitForChild(child), 0);
}

} // namespace
