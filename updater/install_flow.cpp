/*
 * Runs an install as a sequence of steps on top of the updater: Check compares versions, Start
 * begins the install, repeated Poll calls carry it on, and Finish ends the update. Poll first lets
 * the updater read the machine's state, then FollowInstall or FollowFinish works out the next step
 * from that state and from the hand-over counters. Failed or lost hand-overs are tried once more.
 * End is the one place that closes the flow, after which m_result holds the outcome.
 */
#include "updater/install_flow.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/sleep_inhibitor.h"
#include "protocol/controller_service.h"
#include "protocol/remote_controller.h"
#include "resources/string_table.h"
#include "trace/trace_log.h"
#include "updater/carried_image_check.h"
#include "updater/machine_words.h"

namespace {

constexpr std::size_t kVersionCompareLength = 4;
// Update-mode phases from this value up are treated as errors.
constexpr std::uint32_t kFirstErrorPhase = 8;
// Two tries of every hand-over: the first, and one more after a pause or a cancelled job.
constexpr int kHandOverTries = 2;

// kNoStatus is ruled out first, because it is a marker for no answer and its bits must not be read
// as mode and phase.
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
    // With four characters compared, an image \"1.20A\" and a machine version \"1.20B\" give
    // kKeepSame.
    return machineVersion.substr(0, kVersionCompareLength) == image.version.substr(0, kVersionCompareLength)
               ? ImageAction::kKeepSame
               : ImageAction::kKeepNewer;
}

void TraceFlow(const CInstallFlow& flow)
{
    const SInstallProgress progress = flow.GetProgress();
    CTraceEvent event(TraceDomain::kFlow, "flow");
    event.Text("step", StepKey(flow.GetStep()))
        .Number("image", progress.step)
        .Number("count", progress.count)
        .Number("row", progress.row);
    if (flow.GetStep() == InstallStep::kConfirm) {
        const SMachineCheck& check = flow.GetCheck();
        event.Text("check", OutcomeKey(check.outcome))
            .Text("version", check.currentVersion)
            .Number("install-count", check.installCount);
    }
    if (flow.IsEnded()) {
        const SInstallResult& result = flow.GetResult();
        event.Text("outcome", OutcomeKey(result.outcome))
            .Text("failure", FailureKey(result.failure))
            .Text("cause", FailureCauseKey(result.cause));
    }
}

// Records the step a call leaves the flow at, when the call moved it on (or always, for a check).
class CFlowRecorder {
public:
    // Takes the step at construction and compares it in the destructor, so each return path of a
    // method is covered. It has to be declared before the method changes the step.
    explicit CFlowRecorder(const CInstallFlow& flow, bool always = false)
        : m_flow(flow), m_before(flow.GetStep()), m_bAlways(always)
    {
    }
    ~CFlowRecorder()
    {
        if ((m_bAlways || m_flow.GetStep() != m_before) && IsTraced(TraceDomain::kFlow)) {
            TraceFlow(m_flow);
        }
    }
    CFlowRecorder(const CFlowRecorder&) = delete;
    CFlowRecorder& operator=(const CFlowRecorder&) = delete;

private:
    const CInstallFlow& m_flow;
    const InstallStep m_before;
    const bool m_bAlways;
};

} // namespace

// The tests run from general to specific: no answer, then mode, then error phases, then single
// phases. In update mode phase 8 gives kError, and a phase below 8 without a case of its own gives
// kWriting.
MachinePhase PhaseOf(std::uint32_t state)
{
    if (state == kNoStatus) {
        return MachinePhase::kRestarting;
    }
    if (StateMode(state) != kModeUpdate) {
        return MachinePhase::kNormal;
    }
    const std::uint32_t phase = StatePhase(state);
    if (phase >= kFirstErrorPhase) {
        return MachinePhase::kError;
    }
    switch (phase) {
    case kPhaseIdle:
        return MachinePhase::kPreparing;
    case kPhaseReady:
        return MachinePhase::kReady;
    case kPhaseWritten:
        return MachinePhase::kWritten;
    default:
        return MachinePhase::kWriting;
    }
}

SInstallProgress MakeProgress(InstallStage stage, InstallStep step, std::uint32_t state, int imageStep, int count,
                              int row, bool stopRequested)
{
    const bool updateMode = state != kNoStatus && StateMode(state) == kModeUpdate;
    // Phase and progress have a meaning only in update mode; elsewhere they are -1 and 0. Progress
    // is capped, so a reading of 130 shows as 100.
    return {stage,
            step,
            state,
            PhaseOf(state),
            updateMode ? static_cast<int>(StatePhase(state)) : -1,
            updateMode ? static_cast<int>(std::min<std::uint32_t>(StateProgress(state), 100)) : 0,
            imageStep,
            count,
            row,
            stopRequested};
}

// m_nHandOversSeen starts at the updater's present count, so hand-overs made before this flow
// existed are not taken for its own.
CInstallFlow::CInstallFlow(CVeskUpdater& updater, SFlowLimits limits)
    : m_updater(updater),
      m_limits(limits),
      m_step(InstallStep::kConnect),
      m_bStopRequested(false),
      m_bRequestUnconfirmed(false),
      m_nFailedHandOvers(0),
      m_nHandOvers(0),
      m_nHandOversSeen(updater.GetHandOverCount()),
      m_nRowHandedOver(-1),
      m_dwRetryAt(0),
      m_dwHandedOverAt(0),
      m_bImageArrived(false),
      m_nStepInWork(0),
      m_nRowInWork(-1)
{
}

CInstallFlow::~CInstallFlow() = default;

void CInstallFlow::Poll()
{
    const CFlowRecorder recorder(*this);
    // Passed on before the updater polls, so that it knows of the stop before it acts on the new
    // state. The call is repeated with each poll while the request stands. Before the install
    // begins, Start deals with the request itself.
    if (m_bStopRequested && m_step != InstallStep::kConnect && m_step != InstallStep::kConfirm) {
        m_updater.StopAfterCurrentImage();
    }
    // The code below works from GetLastState, so the updater has to poll first.
    m_updater.Poll();
    switch (m_step) {
    case InstallStep::kConfirm:
        // The user was told the install will start; without the machine it cannot.
        if (m_check.outcome == InstallOutcome::kNeedsInstall && !IsMachineAnswering()) {
            End(InstallOutcome::kDisconnected);
        }
        break;
    case InstallStep::kRestart:
    case InstallStep::kWaitForMachine:
    case InstallStep::kSendImage:
    case InstallStep::kWrite:
    case InstallStep::kImagesWritten:
        FollowInstall();
        break;
    case InstallStep::kFinish:
        FollowFinish();
        break;
    default:
        break;
    }
    NoteImageInWork();
}

void CInstallFlow::Connect()
{
    const CFlowRecorder recorder(*this);
    // Goes back from the confirm step alone; an install under way is not disturbed.
    if (m_step == InstallStep::kConfirm) {
        m_step = InstallStep::kConnect;
    }
}

SMachineCheck CInstallFlow::Check()
{
    const CFlowRecorder recorder(*this, true);
    // Once an install has started, the earlier check is returned unchanged and the machine is not
    // asked again.
    if (m_step != InstallStep::kConnect && m_step != InstallStep::kConfirm) {
        return m_check;
    }
    m_step = InstallStep::kConfirm;
    m_check = {};
    if (!IsMachineAnswering()) {
        m_check.accessLockFault = m_updater.GetAccessLockFault();
        if (m_check.accessLockFault.error != LockFileError::kNone) {
            m_check.outcome = InstallOutcome::kAccessLockFault;
        }
        m_check.cause = GetMachineFailureCause();
        return m_check;
    }
    m_check.currentVersion = m_updater.GetCurrentVersion();
    if (m_check.currentVersion.empty()) {
        m_check.outcome = InstallOutcome::kVersionUnreadable;
        return m_check;
    }
    // The comparison comes before the install count and the images' marks are read; keep this
    // order here and in Verify.
    const bool upToDate = m_updater.IsUpToDate();
    m_check.installCount = m_updater.GetInstallCount();
    m_check.outcome = Decide(upToDate, m_check.installCount);
    // A machine that is resumed while waiting for an image, with a count of 0, gets no comparison,
    // so the image list stays empty although the outcome is kNeedsInstall.
    if (upToDate || m_check.installCount > 0) {
        m_check.images = CompareImages();
    }
    return m_check;
}

InstallOutcome CInstallFlow::Decide(bool upToDate, int installCount) const
{
    if (upToDate) {
        return InstallOutcome::kUpToDate;
    }
    // A machine waiting for an image has no versions to compare; the install resumes its update.
    if (installCount > 0 || IsMachineWaitingForImage(m_updater.GetLastState())) {
        return InstallOutcome::kNeedsInstall;
    }
    // Not up to date and nothing to send: a version could not be read or compared.
    return InstallOutcome::kVersionUnreadable;
}

std::vector<SImageCheck> CInstallFlow::CompareImages()
{
    std::vector<SImageCheck> images;
    for (const FirmwareImage& image : m_updater.GetImages()) {
        if (image.data == nullptr) {
            // Skipped images make the list shorter than the table, so an index into it is not a
            // table row.
            continue;
        }
        std::wstring machineVersion = m_updater.GetMachineVersion(image.unitId, image.isMain);
        // Worked out before the push, which moves machineVersion away.
        const ImageAction action = ActionOf(image, machineVersion);
        images.push_back({image.unitId, image.isMain, image.version, std::move(machineVersion), action});
    }
    return images;
}

bool CInstallFlow::Start()
{
    const CFlowRecorder recorder(*this);
    // Start needs a preceding Check that found something to install; otherwise it changes nothing.
    if (m_step != InstallStep::kConfirm || m_check.outcome != InstallOutcome::kNeedsInstall) {
        return false;
    }
    if (!IsMachineAnswering()) {
        End(InstallOutcome::kDisconnected);
        return false;
    }
    if (m_bStopRequested) {
        End(InstallOutcome::kStopped);
        return false;
    }
    // Nothing is touched that cannot be finished.
    if (const std::optional<DamagedImage> damaged = FindDamagedImage(m_updater.GetImages())) {
        m_result.row = static_cast<int>(damaged->row);
        End(InstallOutcome::kFailed, InstallFailure::kDamagedImage);
        return false;
    }
    // Where no logind answers the install goes on without it.
    m_pSleepInhibitor = std::make_unique<CSleepInhibitor>(LoadString(kStringAppTitle),
                                                          LoadString(kStringSleepInhibitReason));
    // Set before the request, because HandleFailedRequest may replace it with kSendImage or end
    // the flow.
    m_step = InstallStep::kRestart;
    const bool started = m_updater.StartInstall();
    // A failed hand-over is dealt with first, since it may get another try; ending the flow for a
    // false started alone would take that away.
    if (!HandleFailedRequest() && !started) {
        // A machine waiting for an image of a unit the program has no firmware for.
        End(InstallOutcome::kFailed, InstallFailure::kRequestFailed);
    }
    // kSendImage marks a pending retry and must survive; InstallStepNow never returns it.
    if (!IsEnded() && m_step != InstallStep::kSendImage) {
        m_step = InstallStepNow();
    }
    NoteImageInWork();
    return !IsEnded();
}

bool CInstallFlow::Finish()
{
    const CFlowRecorder recorder(*this);
    if (m_step == InstallStep::kFinish || IsEnded() || m_step == InstallStep::kConnect ||
        m_step == InstallStep::kConfirm) {
        return false;
    }
    // The step changes even when false is returned below: a machine already out of update mode
    // needs no request, and the next polls go on to verify it.
    m_step = InstallStep::kFinish;
    const std::uint32_t state = m_updater.GetLastState();
    if (state == kNoStatus || StateMode(state) != kModeUpdate) {
        return false;
    }
    // A failure of this request shows up in FollowFinish, which collects it on the next poll.
    m_updater.ContinueUpdate(0);
    return true;
}

void CInstallFlow::FollowInstall()
{
    if (RequestNotTaken()) {
        return;
    }
    const std::uint32_t state = m_updater.GetLastState();
    if (state == kNoStatus) {
        // Silence is expected while the restart wait runs; once the wait is over, it means the
        // connection is lost.
        if (m_updater.IsWaiting()) {
            m_step = InstallStep::kRestart;
        } else {
            End(InstallOutcome::kDisconnected);
        }
        return;
    }
    if (StatePhase(state) >= kFirstErrorPhase) {
        m_result.errorText = m_updater.GetErrorText();
        End(InstallOutcome::kFailed, InstallFailure::kErrorPhase);
        return;
    }
    // New hand-overs are booked before failures are judged, so that the counters already belong to
    // the image in work.
    NoteHandOvers();
    if (HandleFailedRequest()) {
        return;
    }
    if (m_updater.IsStopped()) {
        Finish();
        return;
    }
    if (m_updater.IsFinished()) {
        const int sent = m_updater.GetImagesSent();
        // The updater being finished is not enough: with two images sent and one written, the
        // install has failed.
        if (sent > 0 && m_updater.GetImagesWritten() == sent) {
            m_step = InstallStep::kImagesWritten;
        } else {
            End(InstallOutcome::kFailed, InstallFailure::kSendFailed);
        }
        return;
    }
    // A pending retry keeps its step until its time comes; falling through would overwrite
    // kSendImage and lose the retry.
    if (m_step == InstallStep::kSendImage) {
        RetryHandOver();
        return;
    }
    m_step = InstallStepNow();
    if (m_step == InstallStep::kWrite && !m_bImageArrived) {
        CheckArrival();
    }
}

InstallStep CInstallFlow::InstallStepNow() const
{
    if (m_updater.IsWaiting()) {
        return InstallStep::kRestart;
    }
    switch (PhaseOf(m_updater.GetLastState())) {
    case MachinePhase::kRestarting:
    case MachinePhase::kNormal:
        return InstallStep::kRestart;
    case MachinePhase::kPreparing:
        return InstallStep::kWaitForMachine;
    case MachinePhase::kReady:
        // The machine reports ready both before a hand-over and just after it, until the data
        // arrives. A counted hand-over that has not arrived gives kWrite, which keeps CheckArrival
        // watching it.
        return m_nHandOvers > 0 && !m_bImageArrived ? InstallStep::kWrite : InstallStep::kWaitForMachine;
    default:
        return InstallStep::kWrite;
    }
}

void CInstallFlow::NoteHandOvers()
{
    const int handOvers = m_updater.GetHandOverCount();
    if (handOvers != m_nHandOversSeen) {
        m_nHandOversSeen = handOvers;
        // Must run before the increment: for a new row it clears the counters, so that row's first
        // hand-over counts as 1.
        FollowImageInWork();
        ++m_nHandOvers;
        m_dwHandedOverAt = GetTickCount();
        m_bImageArrived = false;
    }
    // A machine no longer waiting for an image is taken to have received it. This follows the
    // reset above, so a hand-over the machine has already reacted to counts as arrived at once.
    if (!IsMachineWaitingForImage(m_updater.GetLastState())) {
        m_bImageArrived = true;
    }
}

void CInstallFlow::FollowImageInWork()
{
    // Both counters are kept per image, so tries spent on one do not reduce those of the next.
    if (m_nRowHandedOver != m_updater.GetImageInWork()) {
        m_nRowHandedOver = m_updater.GetImageInWork();
        m_nHandOvers = 0;
        m_nFailedHandOvers = 0;
    }
}

// True means the failure has settled the step, by a planned retry or by the end of the flow. False
// means either no failure or a request other than a hand-over, which RequestNotTaken judges later.
bool CInstallFlow::HandleFailedRequest()
{
    const std::optional<UpdateRequest> failed = m_updater.TakeFailedRequest();
    if (!failed) {
        return false;
    }
    m_result.cause = GetRequestFailureCause();
    m_result.row = m_updater.GetImageInWork();
    if (*failed != UpdateRequest::kSendImage) {
        // Decided at the end of the restart wait the request started.
        m_bRequestUnconfirmed = true;
        return false;
    }
    FollowImageInWork();
    // With two tries, the first failure plans a retry and the second ends the install.
    if (++m_nFailedHandOvers >= kHandOverTries) {
        End(InstallOutcome::kFailed, InstallFailure::kSendFailed);
    } else {
        m_step = InstallStep::kSendImage;
        m_dwRetryAt = GetTickCount() + m_limits.sendRetryPause;
    }
    return true;
}

void CInstallFlow::RetryHandOver()
{
    // The signed difference survives the wrap of the tick counter: with a retry time of 0x10 and a
    // present tick of 0xFFFFFFF8 it is -24, so the wait goes on. A plain comparison would retry
    // too early.
    if (static_cast<std::int32_t>(GetTickCount() - m_dwRetryAt) < 0) {
        return;
    }
    m_updater.SendImageAgain();
    NoteHandOvers();
    if (!HandleFailedRequest()) {
        m_step = InstallStepNow();
    }
}

void CInstallFlow::CheckArrival()
{
    const SendState state = ::GetLastSendState();
    // Either sign is enough: the send was aborted, or the machine has stayed ready for longer than
    // the image should need.
    if (state == SendState::kAborted || TicksSince(m_dwHandedOverAt) > ArrivalTimeLimit()) {
        HandOverAgain();
    }
}

void CInstallFlow::HandOverAgain()
{
    // Two hand-overs without an arrival end the install; the row is recorded so that the result
    // names the lost image.
    if (m_nHandOvers >= kHandOverTries) {
        m_result.row = m_nRowHandedOver;
        End(InstallOutcome::kFailed, InstallFailure::kImageLost);
        return;
    }
    // A job still queued would reach the machine after the new one.
    ::CancelLastSend();
    m_updater.SendImageAgain();
    NoteHandOvers();
    // The result is not needed: a failure sets the step itself, and otherwise the flow stays at
    // kWrite to watch the new hand-over.
    HandleFailedRequest();
}

std::uint32_t CInstallFlow::ArrivalTimeLimit() const
{
    const auto& images = m_updater.GetImages();
    // A row of -1 becomes a huge unsigned value and fails the range test, which leaves size 0 and
    // so the minimum time.
    const std::uint32_t size = static_cast<unsigned>(m_nRowHandedOver) < images.size()
                                   ? static_cast<std::uint32_t>(images[static_cast<std::size_t>(m_nRowHandedOver)].size)
                                   : 0;
    // The result is in milliseconds: 5,000,000 bytes at 50,000 bytes per second allow 100,000. The
    // product, 5,000,000,000, exceeds 32 bits, hence the 64-bit step. bytesPerSecond must not be
    // 0.
    return std::max(m_limits.minArrivalTime, static_cast<std::uint32_t>(std::uint64_t{size} * 1000 / m_limits.bytesPerSecond));
}

void CInstallFlow::FollowFinish()
{
    HandleFailedRequest();
    // RequestNotTaken may have ended the flow, and going on would let Verify overwrite that
    // result. During a restart wait there is nothing to verify yet.
    if (RequestNotTaken() || m_updater.IsWaiting()) {
        return;
    }
    if (!IsMachineAnswering()) {
        End(InstallOutcome::kDisconnected);
        return;
    }
    Verify();
}

bool CInstallFlow::RequestNotTaken()
{
    if (!m_bRequestUnconfirmed) {
        return false;
    }
    // A machine that goes away restarts on the request after all (or is gone, which the wait tells).
    if (m_updater.GetLastState() == kNoStatus) {
        m_bRequestUnconfirmed = false;
        return false;
    }
    // Undecided while the wait runs: the machine may still go away and so show that it took the
    // request.
    if (m_updater.IsWaiting()) {
        return false;
    }
    End(InstallOutcome::kFailed, InstallFailure::kRequestFailed);
    return true;
}

void CInstallFlow::Verify()
{
    const bool upToDate = m_updater.IsUpToDate();
    m_result.upToDate = upToDate;
    m_result.currentVersion = m_updater.GetCurrentVersion();
    m_result.remainingCount = m_updater.GetInstallCount();
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    // An error number from the machine outranks both a stop and the version comparison; a first
    // number of 0 counts as no error.
    if (m_updater.GetErrorCode(first, second) && first != 0) {
        m_result.errorNumbers[0] = first;
        m_result.errorNumbers[1] = second;
        End(InstallOutcome::kFailed, InstallFailure::kMachineError);
    } else if (m_updater.IsStopped()) {
        // Stopped properly only when the machine has left the update.
        const bool normal = StateMode(m_updater.GetLastState()) == kModeNormal;
        End(normal ? InstallOutcome::kStopped : InstallOutcome::kFailed,
            normal ? InstallFailure::kNone : InstallFailure::kNotFinished);
    } else {
        // Without an error or a stop, the versions decide: the install succeeded only if the
        // machine now matches.
        End(upToDate ? InstallOutcome::kInstalled : InstallOutcome::kFailed,
            upToDate ? InstallFailure::kNone : InstallFailure::kStillBehind);
    }
}

// Row, cause and error text are not touched here, so callers set them beforehand. Releasing the
// sleep inhibitor here covers each way an install can end.
void CInstallFlow::End(InstallOutcome outcome, InstallFailure failure)
{
    m_result.outcome = outcome;
    m_result.failure = failure;
    m_result.machinePhase = PhaseOf(m_updater.GetLastState());
    m_step = InstallStep::kEnded;
    m_pSleepInhibitor.reset();
}

void CInstallFlow::NoteImageInWork()
{
    // The updater moves on to the next image as soon as one is written; the written one is shown
    // for as long as the machine says so, and afterwards when no further image is started.
    const bool written = PhaseOf(m_updater.GetLastState()) == MachinePhase::kWritten;
    const int row = m_updater.GetCurrentImage();
    // The second condition lets a flow that first meets the machine in the written phase still
    // take up a step to show.
    if (!written || m_nStepInWork == 0) {
        // The updater counts steps from 0 and the display from 1; an out-of-range row below leaves
        // the last valid one in place.
        m_nStepInWork = m_updater.GetInstallStep() + 1;
        if (static_cast<unsigned>(row) < m_updater.GetImages().size()) {
            m_nRowInWork = row;
        }
    }
}

SInstallProgress CInstallFlow::GetProgress() const
{
    InstallStage stage = InstallStage::kInstalling;
    if (m_step == InstallStep::kConnect || m_step == InstallStep::kConfirm) {
        stage = InstallStage::kStarting;
    } else if (m_step == InstallStep::kFinish) {
        stage = InstallStage::kFinishing;
    }
    // The row is -1 while starting and finishing. An ended flow still counts as kInstalling, so it
    // keeps its last row.
    return MakeProgress(stage, m_step, m_updater.GetLastState(), m_nStepInWork, m_updater.GetInstallCount(),
                        stage == InstallStage::kInstalling ? m_nRowInWork : -1, IsStopRequested());
}
