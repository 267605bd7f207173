#pragma once
// The install flow run to its end without a window, for the terminal front end and the tests: the
// flow polled as soon as the controller service announces a changed machine state, and 300 ms after
// the previous poll otherwise, like the wizard does; the finish follows the last written image at
// once, and every poll is handed to a handler so that a front end can show it or act on it.

#include <cstdint>
#include <functional>

#include "updater/install_flow.h"
#include "updater/status_change_wait.h"

inline constexpr std::uint32_t kSessionPollInterval = 300;
// How long the check waits for the machine's first status.
inline constexpr std::uint32_t kMachineAnswerTimeout = 10000;

using InstallProgressHandler = std::function<void(const SInstallProgress&)>;

struct SSessionLimits {
    std::uint32_t answerTimeout = kMachineAnswerTimeout;
    int maxPolls = 0;  // polls after which the session gives up, so a test bounds an install; 0: no limit
    SFlowLimits flow;
};

class CInstallSession {
public:
    // The updater as the wizard sheet sets it up: images loaded, no install running.
    explicit CInstallSession(CVeskUpdater& updater, SSessionLimits limits = {});
    CInstallSession(const CInstallSession&) = delete;
    CInstallSession& operator=(const CInstallSession&) = delete;

    // Waits for the machine, then the flow's check. The wait ends early when the machine's access
    // lock file cannot be opened.
    SMachineCheck Check();
    // After a check that asked for it: the install, the finish request and the final check, every
    // poll handed to the handler (the first before the start request).
    SInstallResult Install(const InstallProgressHandler& onPoll = nullptr);
    // From any thread, at any time; before the install starts nothing is sent at all.
    void RequestStop() { m_flow.RequestStop(); }
    bool IsStopRequested() const { return m_flow.IsStopRequested(); }
    // From the poll handler: leaving now would leave the machine in the middle of an image.
    bool IsImageInWork() const { return m_flow.IsImageInWork(); }

private:
    // Waits for a changed machine state or one poll period and polls the flow; false once the poll
    // limit is reached.
    bool Tick();
    bool WaitForMachine();
    SInstallResult GiveUp() const;

    CVeskUpdater& m_updater;
    const SSessionLimits m_limits;
    CInstallFlow m_flow;
    int m_nPolls;
    CStatusChangeWait m_statusWait{kSessionPollInterval};
};
