#include "updater/install_session.h"

#include "platform/clock.h"
#include "protocol/controller_service.h"
#include "protocol/remote_controller.h"

namespace {

constexpr std::size_t kVersionCompareLength = 4;

bool IsMachineWaitingForImage(std::uint32_t state)
{
    return state != kNoStatus && StateMode(state) == kModeUpdate && StatePhase(state) == kPhaseReady;
}

// Called only for an image the check left unmarked, so a version that differs is a newer one.
ImageAction ActionOf(const FirmwareImage& image, const std::wstring& machineVersion)
{
    if (image.needsInstall) {
        return ImageAction::kInstall;
    }
    if (machineVersion.empty()) {
        return ImageAction::kUnknown;
    }
    return machineVersion.substr(0, kVersionCompareLength) == image.version.substr(0, kVersionCompareLength)
               ? ImageAction::kKeepSame
               : ImageAction::kKeepNewer;
}

} // namespace

CInstallSession::CInstallSession(CVeskUpdater& updater, SSessionLimits limits)
    : m_updater(updater), m_limits(limits), m_bStopRequested(false), m_nStepInWork(0), m_nRowInWork(-1)
{
}

SMachineCheck CInstallSession::Check()
{
    SMachineCheck check;
    if (!WaitForMachine()) {
        check.accessLockFault = m_updater.GetAccessLockFault();
        if (check.accessLockFault.error != LockFileError::kNone) {
            check.outcome = InstallOutcome::kAccessLockFault;
        }
        check.cause = GetMachineFailureCause();
        return check;
    }
    check.currentVersion = m_updater.GetCurrentVersion();
    if (check.currentVersion.empty()) {
        check.outcome = InstallOutcome::kVersionUnreadable;
        return check;
    }
    const bool upToDate = m_updater.IsUpToDate();
    check.installCount = m_updater.GetInstallCount();
    check.outcome = Decide(upToDate, check.installCount);
    if (upToDate || check.installCount > 0) {
        check.images = CompareImages();
    }
    return check;
}

InstallOutcome CInstallSession::Decide(bool upToDate, int installCount) const
{
    if (upToDate) {
        return InstallOutcome::kUpToDate;
    }
    // A machine waiting for an image has no versions to compare; the install resumes its update.
    if (installCount > 0 || IsMachineWaitingForImage(m_updater.GetLastState())) {
        return InstallOutcome::kNeedsInstall;
    }
    // The wizard would go on to an install that sends nothing and then fails its final check.
    return InstallOutcome::kVersionUnreadable;
}

std::vector<SImageCheck> CInstallSession::CompareImages()
{
    std::vector<SImageCheck> images;
    for (const FirmwareImage& image : m_updater.GetImages()) {
        if (image.data == nullptr) {
            continue;
        }
        std::wstring machineVersion = m_updater.GetMachineVersion(image.unitId, image.isMain);
        const ImageAction action = ActionOf(image, machineVersion);
        images.push_back({image.unitId, image.isMain, image.version, std::move(machineVersion), action});
    }
    return images;
}

SInstallResult CInstallSession::Install(const InstallProgressHandler& onPoll)
{
    // The state as it is now, however long the front end took to ask the user.
    if (!Tick()) {
        return Finish(InstallOutcome::kGaveUp);
    }
    if (m_updater.GetLastState() == kNoStatus) {
        return Finish(InstallOutcome::kDisconnected);
    }
    if (onPoll) {
        onPoll(Progress(InstallStage::kStarting));
    }
    if (IsStopRequested()) {
        return Finish(InstallOutcome::kStopped);
    }
    m_updater.StartInstall();
    while (!m_updater.IsFinished() && !m_updater.IsStopped()) {
        if (!Tick()) {
            return Finish(InstallOutcome::kGaveUp);
        }
        const std::uint32_t state = m_updater.GetLastState();
        if (state == kNoStatus && !m_updater.IsWaiting()) {
            return Finish(InstallOutcome::kDisconnected);
        }
        if (state != kNoStatus && StatePhase(state) >= 8) {
            m_result.errorText = m_updater.GetErrorText();
            return Finish(InstallOutcome::kFailed);
        }
        if (onPoll) {
            onPoll(Progress(InstallStage::kInstalling));
        }
        // Also a request the handler just made takes effect before the next poll.
        if (IsStopRequested()) {
            m_updater.StopAfterCurrentImage();
        }
    }
    return EndUpdate(onPoll);
}

SInstallResult CInstallSession::EndUpdate(const InstallProgressHandler& onPoll)
{
    const std::uint32_t state = m_updater.GetLastState();
    if (state != kNoStatus && StateMode(state) == kModeUpdate) {
        m_updater.ContinueUpdate(0);
    }
    do {
        if (!Tick()) {
            return Finish(InstallOutcome::kGaveUp);
        }
        if (onPoll) {
            onPoll(Progress(InstallStage::kFinishing));
        }
    } while (m_updater.IsWaiting());
    if (m_updater.GetLastState() == kNoStatus) {
        return Finish(InstallOutcome::kDisconnected);
    }
    const bool upToDate = m_updater.IsUpToDate();
    m_result.currentVersion = m_updater.GetCurrentVersion();
    m_result.remainingCount = m_updater.GetInstallCount();
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    if (m_updater.GetErrorCode(first, second) && first != 0) {
        m_result.errorNumbers[0] = first;
        m_result.errorNumbers[1] = second;
        return Finish(InstallOutcome::kFailed);
    }
    if (m_updater.IsStopped()) {
        // Stopped properly only when the machine has left the update.
        const bool normal = StateMode(m_updater.GetLastState()) == kModeNormal;
        return Finish(normal ? InstallOutcome::kStopped : InstallOutcome::kFailed);
    }
    return Finish(upToDate ? InstallOutcome::kInstalled : InstallOutcome::kFailed);
}

bool CInstallSession::Tick()
{
    if (m_limits.maxPolls > 0 && m_result.polls >= m_limits.maxPolls) {
        return false;
    }
    m_statusWait.WaitForNextPoll();
    m_updater.Poll();
    ++m_result.polls;
    return true;
}

bool CInstallSession::WaitForMachine()
{
    const std::uint32_t start = GetTickCount();
    while (m_updater.GetLastState() == kNoStatus) {
        if (m_updater.GetAccessLockFault().error != LockFileError::kNone || TicksSince(start) > m_limits.answerTimeout ||
            !Tick()) {
            return false;
        }
    }
    return true;
}

SInstallProgress CInstallSession::Progress(InstallStage stage)
{
    // The updater moves on to the next image as soon as one is written; the written one is shown
    // for as long as the machine says so, and afterwards when no further image is started.
    const std::uint32_t state = m_updater.GetLastState();
    const bool written = state != kNoStatus && StateMode(state) == kModeUpdate && StatePhase(state) == kPhaseWritten;
    const int row = m_updater.GetCurrentImage();
    if (!written || m_nStepInWork == 0) {
        m_nStepInWork = m_updater.GetInstallStep() + 1;
        if (static_cast<unsigned>(row) < m_updater.GetImages().size()) {
            m_nRowInWork = row;
        }
    }
    return {stage,
            state,
            m_nStepInWork,
            m_updater.GetInstallCount(),
            stage == InstallStage::kInstalling ? m_nRowInWork : -1,
            IsStopRequested()};
}

SInstallResult CInstallSession::Finish(InstallOutcome outcome)
{
    m_result.outcome = outcome;
    return m_result;
}
