#include "platform/sleep_inhibitor.h"

#include <chrono>

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/text.h"

namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

struct SInhibitAnswer {
    bool answered = false;
    int fd = -1;
};

int OnInhibitAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* answer = static_cast<SInhibitAnswer*>(userdata);
    answer->answered = true;
    int fd = -1;
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "h", &fd) > 0) {
        // The message owns the descriptor it carries.
        answer->fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    return 0;
}

// Runs the connection until the answer arrives, the connection fails, or the deadline passes. The
// bus library's own waits (authentication, its 25 s call time-out) are all longer than ours.
void WaitForAnswer(sd_bus* bus, const SInhibitAnswer& answer, std::uint32_t timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!answer.answered) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return;
        }
        if (processed > 0) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        if (sd_bus_wait(bus, static_cast<std::uint64_t>(remaining.count()) + 1) < 0) {
            return;
        }
    }
}

// The descriptor of a new sleep inhibitor; -1 when logind gives none in time.
int TakeSleepInhibitor(const std::string& who, const std::string& why, std::uint32_t timeoutMilliseconds)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return -1;
    }
    SInhibitAnswer answer;
    sd_bus_slot* call = nullptr;
    if (sd_bus_call_method_async(bus, &call, kLogindService, kLogindPath, kLogindManager, "Inhibit",
                                 OnInhibitAnswer, &answer, "ssss", "sleep", who.c_str(), why.c_str(),
                                 "block") >= 0) {
        WaitForAnswer(bus, answer, timeoutMilliseconds);
    }
    // Unanswered, the call is dropped with the slot; the connection is closed without flushing, as a
    // bus that does not read would hold a flush.
    sd_bus_slot_unref(call);
    sd_bus_close_unref(bus);
    return answer.fd;
}

} // namespace

CSleepInhibitor::CSleepInhibitor(const std::wstring& who, const std::wstring& why, std::uint32_t timeoutMilliseconds)
    : m_fdInhibitor(TakeSleepInhibitor(WideToUtf8(who), WideToUtf8(why), timeoutMilliseconds))
{
}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

bool CSleepInhibitor::IsHeld() const
{
    return m_fdInhibitor >= 0;
}

void CSleepInhibitor::Release()
{
    if (m_fdInhibitor >= 0) {
        close(m_fdInhibitor);
        m_fdInhibitor = -1;
    }
}
