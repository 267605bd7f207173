#pragma once
// The course of one installation, for every front end: connect, confirm, restart the machine into
// update mode, wait for it, hand it each image, follow the write, go on to the next image, finish,
// verify. Every decision about what happens next and how the install ended is made here; a front
// end drives the flow with Poll (its timer, or a loop) and only shows what the flow says.
//
// It knows no toolkit and no terminal, holds no lock and starts no thread: like the updater it
// works on the thread of its front end, and only RequestStop may come from another thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_lock.h"
#include "protocol/failure_cause.h"
#include "protocol/remote_controller.h"
#include "updater/vesk_updater.h"

class CSleepInhibitor;

enum class InstallStep {
    kConnect,         // waiting for the machine to answer
    kConfirm,         // the versions are compared; the install waits for the user's go-ahead
    kRestart,         // a start or continue request was made; the machine restarts into update mode
    kWaitForMachine,  // the machine prepares to take the image
    kSendImage,       // a hand-over failed, or the image never arrived: it is handed over again shortly
    kWrite,           // the image is handed over; the machine takes and writes it
    kImagesWritten,   // every image handed over in this run is written; the finish request is next
    kFinish,          // the finish request was made; the machine restarts with the new firmware
    kEnded,           // the outcome is final
};

enum class InstallOutcome {
    kNoMachine,          // no status within the answer time
    kAccessLockFault,    // the machine is there, but its access lock file cannot be opened
    kVersionUnreadable,  // the versions cannot be read or compared; nothing is sent
    kUpToDate,           // nothing older than the program's images, also when the machine's are newer
    kNeedsInstall,       // the check's answer when an install is to follow
    kInstalled,
    kDisconnected,       // the machine went away outside a restart wait
    kFailed,             // see InstallFailure
    kStopped,            // stopped on request with images left; the update was ended properly
    kGaveUp,             // the poll limit ran out
};

// Why an install ended as failed.
enum class InstallFailure {
    kNone,
    kErrorPhase,      // the machine ended an image in an error phase
    kMachineError,    // the machine reports error numbers at the end
    kStillBehind,     // versions still older than the program's after the final restart
    kRequestFailed,   // the machine did not take a start, continue or finish request
    kSendFailed,      // the image could not be handed over, twice
    kImageLost,       // the image was handed over twice and never reached the machine
    kDamagedImage,    // an image the program carries is damaged; nothing was sent
    kNotFinished,     // stopped, but the machine did not leave update mode
};

// What the machine is doing, as the front ends name it.
enum class MachinePhase { kRestarting, kNormal, kPreparing, kReady, kWriting, kWritten, kError };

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

// kStarting: before the start request, when nothing has been sent yet.
enum class InstallStage { kStarting, kInstalling, kFinishing };

// The install as a front end shows it after a poll.
struct SInstallProgress {
    InstallStage stage;
    InstallStep flowStep;
    std::uint32_t state;  // the machine's state word; kNoStatus while it is away in a restart
    MachinePhase machinePhase;
    int phaseNumber;      // the machine's update phase; -1 without a status or outside update mode
    int percent;          // the machine's progress through the image, 0 to 100
    int step;             // 1-based number of the image in work
    int count;            // images to install; 0 while the count of a resumed update is not known
    int row;              // the image in work (or just written) in the updater's table; -1 when not known
    bool stopRequested;
};

struct SInstallResult {
    InstallOutcome outcome = InstallOutcome::kGaveUp;
    InstallFailure failure = InstallFailure::kNone;
    FailureCause cause = FailureCause::kNone;  // why a request or a hand-over failed
    int row = -1;                               // the image the failure concerns
    MachinePhase machinePhase = MachinePhase::kRestarting;  // what the machine was doing at the end
    std::wstring errorText;                 // the updater's text when an error phase ended the install
    std::uint16_t errorNumbers[2] = {0, 0}; // the machine's error numbers when the first is not 0
    std::wstring currentVersion;            // after the final check
    bool upToDate = false;                  // the final check found no image older than the program's
    int remainingCount = 0;                 // images still older than the program's after the final check
    int polls = 0;                          // counted by the runner
};

struct SFlowLimits {
    // Before a failed hand-over is tried once more.
    std::uint32_t sendRetryPause = 2000;
    // How long a handed-over image may take to reach the machine at the least; a large image is
    // given longer at a rate every working transport beats by far, so that a slow machine is never
    // handed an image twice.
    std::uint32_t minArrivalTime = 60000;
    std::uint32_t bytesPerSecond = 4096;
};


// The machine's phase as the front ends name it; a missing state word reads as a restart.
MachinePhase PhaseOf(std::uint32_t state);
// The progress of an install with the machine's state word decoded.
SInstallProgress MakeProgress(InstallStage stage, InstallStep step, std::uint32_t state, int imageStep, int count,
                              int row, bool stopRequested);

class CInstallFlow {
public:
    // The updater as the wizard sheet sets it up: images loaded, no install running.
    explicit CInstallFlow(CVeskUpdater& updater, SFlowLimits limits = {});
    ~CInstallFlow();
    CInstallFlow(const CInstallFlow&) = delete;
    CInstallFlow& operator=(const CInstallFlow&) = delete;

    // Reads the machine's state once and moves the flow on; the front end's timer calls it.
    void Poll();

    // Back to waiting for the machine (the wizard's pages before the confirm page).
    void Connect();
    // Reads the machine's versions and compares them with the images (blocking): whether an
    // install is needed. An install is needed when an image is newer than the machine's, or when
    // the machine waits for an image.
    SMachineCheck Check();
    // After a check that asked for it: checks the images the program carries against the build's
    // records, keeps the computer from sleeping, then starts the install. False when the install
    // ended at once (see GetResult).
    bool Start();
    // Once every image is written: the finish request while the machine is in update mode, then the
    // final check at the machine's return. True when the finish request was made.
    bool Finish();
    // From any thread: the image in work is written, no further image is started, and the update
    // is ended with the finish request. Before the start nothing is sent at all.
    void RequestStop() { m_bStopRequested = true; }
    bool IsStopRequested() const { return m_bStopRequested; }

    InstallStep GetStep() const { return m_step; }
    bool IsEnded() const { return m_step == InstallStep::kEnded; }
    bool IsMachineAnswering() const { return m_updater.GetLastState() != kNoStatus; }
    // The machine has an image of the install in work: leaving now would leave it in the middle
    // of that image.
    bool IsImageInWork() const { return m_updater.IsImageInWork(); }
    const SMachineCheck& GetCheck() const { return m_check; }
    const SInstallResult& GetResult() const { return m_result; }
    SInstallProgress GetProgress() const;

private:
    InstallOutcome Decide(bool upToDate, int installCount) const;
    std::vector<SImageCheck> CompareImages();
    void FollowInstall();
    void FollowFinish();
    // The step the install is at, from what the updater and the machine say.
    InstallStep InstallStepNow() const;
    // Has the hand-over tried again, or ends the install, when it failed; true then. A start,
    // continue or finish request that failed is left to RequestNotTaken.
    bool HandleFailedRequest();
    // A request whose result said it failed is taken all the same when the machine restarts on it;
    // it was not when the restart wait ends with the machine never away. Ends the install then.
    bool RequestNotTaken();
    void NoteHandOvers();
    // The hand-over counts start again when the updater has moved on to another image.
    void FollowImageInWork();
    void RetryHandOver();
    void CheckArrival();
    void HandOverAgain();
    std::uint32_t ArrivalTimeLimit() const;
    void NoteImageInWork();
    void Verify();
    void End(InstallOutcome outcome, InstallFailure failure = InstallFailure::kNone);

    CVeskUpdater& m_updater;
    const SFlowLimits m_limits;
    InstallStep m_step;
    SMachineCheck m_check;
    SInstallResult m_result;
    std::atomic<bool> m_bStopRequested;
    bool m_bRequestUnconfirmed;  // a start, continue or finish request whose result said it failed
    // Keeps the computer from sleeping from the start until the install has ended.
    std::unique_ptr<CSleepInhibitor> m_pSleepInhibitor;
    int m_nFailedHandOvers;      // of the image in work
    int m_nHandOvers;            // successful hand-overs of the image in work
    int m_nHandOversSeen;        // the updater's count of hand-overs at the last look
    int m_nRowHandedOver;
    std::uint32_t m_dwRetryAt;   // when the next hand-over of the image in work is due
    std::uint32_t m_dwHandedOverAt;
    bool m_bImageArrived;        // the machine has left phase 1 since the last hand-over
    int m_nStepInWork;           // 0 before the first report
    int m_nRowInWork;
};
