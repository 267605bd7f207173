/*
 * Drives the install flow on the caller's thread by repeating one step, Tick: wait, poll the flow,
 * count the poll. Check ticks until a machine state arrives or the wait is given up, then lets the
 * flow compare versions. Install ticks until the flow has ended. Both draw on the same poll count,
 * which is never reset, so polls spent waiting in Check leave fewer for Install.
 */
#include "updater/install_session.h"

#include "platform/clock.h"

CInstallSession::CInstallSession(CVeskUpdater& updater, SSessionLimits limits)
    : m_updater(updater), m_limits(limits), m_flow(updater, limits.flow), m_nPolls(0)
{
}

SMachineCheck CInstallSession::Check()
{
    // The result is ignored on purpose: the flow's own check runs either way and names the
    // outcome, a missing machine included.
    WaitForMachine();
    return m_flow.Check();
}

SInstallResult CInstallSession::Install(const InstallProgressHandler& onPoll)
{
    // The state as it is now, however long the front end took to ask the user.
    if (!Tick()) {
        // Nothing has been started at this point, so giving up here leaves the machine as it was.
        return GiveUp();
    }
    if (onPoll) {
        onPoll(m_flow.GetProgress());
    }
    m_flow.Start();
    while (!m_flow.IsEnded()) {
        // Asked before the next Tick, so that the finish follows the last written image without
        // another wait in between.
        if (m_flow.GetStep() == InstallStep::kImagesWritten) {
            m_flow.Finish();
        }
        if (!Tick()) {
            return GiveUp();
        }
        // The poll that ends the flow is not reported; the caller learns of the end from the
        // returned result.
        if (onPoll && !m_flow.IsEnded()) {
            onPoll(m_flow.GetProgress());
        }
    }
    SInstallResult result = m_flow.GetResult();
    result.polls = m_nPolls;
    return result;
}

bool CInstallSession::Tick()
{
    // Tested before waiting: with maxPolls at 3, the fourth call returns false at once, without a
    // wait or a poll.
    if (m_limits.maxPolls > 0 && m_nPolls >= m_limits.maxPolls) {
        return false;
    }
    m_statusWait.WaitForNextPoll();
    m_flow.Poll();
    ++m_nPolls;
    return true;
}

bool CInstallSession::WaitForMachine()
{
    const std::uint32_t start = GetTickCount();
    while (m_updater.GetLastState() == kNoStatus) {
        // The fault and the timeout are looked at before Tick, so neither costs another poll. The
        // time is only checked between polls, so the wait can overrun answerTimeout by about one
        // tick.
        if (m_updater.GetAccessLockFault().error != LockFileError::kNone || TicksSince(start) > m_limits.answerTimeout ||
            !Tick()) {
            return false;
        }
    }
    return true;
}

SInstallResult CInstallSession::GiveUp() const
{
    SInstallResult result = m_flow.GetResult();
    // Only the outcome and the poll count are replaced; the flow itself is not ended, and the rest
    // is whatever it had recorded so far.
    result.outcome = InstallOutcome::kGaveUp;
    result.polls = m_nPolls;
    return result;
}
