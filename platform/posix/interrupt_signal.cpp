/*
 * Counts SIGINT and SIGTERM while a CInterruptSignal exists. The constructor zeroes the counters,
 * installs the counting handler and saves the earlier actions; the destructor puts those back, and
 * GetCount can be polled in between. The counters belong to the process and not to an instance, so
 * constructing another instance resets them.
 */
#include "platform/interrupt_signal.h"

#include <atomic>
#include <cstddef>
#include <iterator>

#include <signal.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// Lock-free, so the handler may touch them.
std::atomic<int> g_nCtrlC{0};
std::atomic<int> g_nTerminate{0};
static_assert(std::atomic<int>::is_always_lock_free);

void CountInterrupt(int signal)
{
    (signal == SIGTERM ? g_nTerminate : g_nCtrlC).fetch_add(1);
}

} // namespace

struct CInterruptSignal::SPreviousActions {
    struct sigaction actions[std::size(kSignals)];
};

CInterruptSignal::CInterruptSignal()
    : m_pPrevious(std::make_unique<SPreviousActions>())
{
    g_nCtrlC = 0;
    g_nTerminate = 0;
    struct sigaction counting = {};
    counting.sa_handler = &CountInterrupt;
    sigemptyset(&counting.sa_mask);
    // System calls that can be restarted carry on after the handler, so a caller blocked in one
    // sees no EINTR and learns of the signal only from the counts.
    counting.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &counting, &m_pPrevious->actions[i]);
    }
}

CInterruptSignal::~CInterruptSignal()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &m_pPrevious->actions[i], nullptr);
    }
}

int CInterruptSignal::GetCount(InterruptKind kind) const
{
    return (kind == InterruptKind::kTerminate ? g_nTerminate : g_nCtrlC).load();
}

void IgnoreBrokenPipe()
{
    // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE instead of ending
    // the process.
    struct sigaction ignoring = {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    sigaction(SIGPIPE, &ignoring, nullptr);
}
