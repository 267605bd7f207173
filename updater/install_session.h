#pragma once
// One installation as the wizard's connect, confirm, install and end pages run it, without a
// window: wait for the machine, read its version and decide (never a downgrade), then start the
// install, follow the machine through its images and restarts, send the finish request and compare
// the versions once more. The updater is polled as soon as the controller service announces a
// changed machine state, and 300 ms after the previous poll otherwise, like the wizard does, and
// every poll of the install, the one before the start request too, is handed to a handler so that
// a front end can show it or act on it.
//
// A stop request never leaves the machine in the middle of an image: the image in work is written,
// no further image is started, and the update is ended with the finish request as usual.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/failure_cause.h"
#include "updater/status_change_wait.h"
#include "updater/vesk_updater.h"

inline constexpr std::uint32_t kSessionPollInterval = 300;
// How long the check waits for the machine's first status.
inline constexpr std::uint32_t kMachineAnswerTimeout = 10000;

enum class InstallOutcome {
    kNoMachine,          // no status within the answer time
    kAccessLockFault,    // the machine is there, but its access lock file cannot be opened
    kVersionUnreadable,  // the versions cannot be read or compared
    kUpToDate,           // nothing older than the program's images, also when the machine's are newer
    kNeedsInstall,       // the check's answer when an install is to follow
    kInstalled,
    kDisconnected,       // the machine went away outside a restart wait
    kFailed,             // an error phase, the machine's error numbers, or versions still behind at the end
    kStopped,            // stopped on request with images left; the update was ended properly
    kGaveUp,             // the poll limit ran out
};

// What is done with one image: the machine's version against the image's.
enum class ImageAction { kInstall, kKeepSame, kKeepNewer, kUnknown };

struct SImageCheck {
    int unitId;
    bool isMain;
    std::wstring imageVersion;
    std::wstring machineVersion;  // empty when it could not be read
    ImageAction action;
};

struct SMachineCheck {
    InstallOutcome outcome = InstallOutcome::kNoMachine;
    FailureCause cause = FailureCause::kNone;  // with kNoMachine: why the machine could not be reached
    std::wstring currentVersion;     // as the confirm page shows it; "----" while the machine waits for an image
    int installCount = 0;            // images older than the program's
    std::vector<SImageCheck> images; // when the versions could be compared
    SLockFileFault accessLockFault;  // with kAccessLockFault
};

// kStarting: the one poll before the start request, when nothing has been sent yet.
enum class InstallStage { kStarting, kInstalling, kFinishing };

// One poll of the install.
struct SInstallProgress {
    InstallStage stage;
    std::uint32_t state;  // the machine's state word; kNoStatus while it is away in a restart
    int step;             // 1-based number of the image in work
    int count;            // images to install; 0 while the count of a resumed update is not known
    int row;              // the image in work (or just written) in the updater's table; -1 when not known
    bool stopRequested;
};

struct SInstallResult {
    InstallOutcome outcome = InstallOutcome::kGaveUp;
    std::wstring errorText;                 // the updater's text when an error phase ended the install
    std::uint16_t errorNumbers[2] = {0, 0}; // the machine's error numbers when the first is not 0
    std::wstring currentVersion;            // after the final check
    int remainingCount = 0;                 // images still older than the program's after the final check
    int polls = 0;
};

using InstallProgressHandler = std::function<void(const SInstallProgress&)>;

struct SSessionLimits {
    std::uint32_t answerTimeout = kMachineAnswerTimeout;
    int maxPolls = 0;  // polls after which the session gives up, so a test bounds an install; 0: no limit
};

class CInstallSession {
public:
    // The updater as the wizard sheet sets it up: images loaded, no install running.
    explicit CInstallSession(CVeskUpdater& updater, SSessionLimits limits = {});
    CInstallSession(const CInstallSession&) = delete;
    CInstallSession& operator=(const CInstallSession&) = delete;

    // Waits for the machine, reads its version and compares the images. An install is needed when
    // an image is newer than the machine's, or when the machine waits for an image. The wait ends
    // early when the machine's access lock file cannot be opened.
    SMachineCheck Check();
    // After a check that asked for it: the install, the finish request and the final check.
    SInstallResult Install(const InstallProgressHandler& onPoll = nullptr);
    // From any thread, at any time; before the install starts nothing is sent at all.
    void RequestStop() { m_bStopRequested = true; }
    bool IsStopRequested() const { return m_bStopRequested; }
    // The machine has an image of the install in work (see CVeskUpdater::IsImageInWork): leaving
    // now would leave it in the middle of that image. From the poll handler.
    bool IsImageInWork() const { return m_updater.IsImageInWork(); }

private:
    // Waits for a changed machine state or one poll period and polls the updater; false once the
    // poll limit is reached.
    bool Tick();
    bool WaitForMachine();
    InstallOutcome Decide(bool upToDate, int installCount) const;
    std::vector<SImageCheck> CompareImages();
    SInstallProgress Progress(InstallStage stage);
    // The end page: finish request while in update mode, the restart, the final check.
    SInstallResult EndUpdate(const InstallProgressHandler& onPoll);
    SInstallResult Finish(InstallOutcome outcome);

    CVeskUpdater& m_updater;
    const SSessionLimits m_limits;
    std::atomic<bool> m_bStopRequested;
    int m_nStepInWork;  // 0 before the first report
    int m_nRowInWork;
    SInstallResult m_result;
    CStatusChangeWait m_statusWait{kSessionPollInterval};
};
