// The stop signals are taken by sigwait, so they are blocked before any thread starts (threads
// inherit the mask).
#include "platform/stop_request.h"

#include <pthread.h>
#include <signal.h>

struct CStopRequest::SState {
    sigset_t signals;
};

CStopRequest::CStopRequest() : m_pState(std::make_unique<SState>())
{
    sigemptyset(&m_pState->signals);
    sigaddset(&m_pState->signals, SIGINT);
    sigaddset(&m_pState->signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_pState->signals, nullptr);
}

CStopRequest::~CStopRequest() = default;

void CStopRequest::Wait()
{
    int signal = 0;
    sigwait(&m_pState->signals, &signal);
}
