/*
 * Translates the enums of the install flow and the images of the firmware table into words: texts
 * from the string table for display, and fixed keys that do not depend on the language. Phases and
 * images use arrays indexed by enum value or table row, which also serve the way back from key to
 * value. Actions, steps, outcomes and failures use switches whose last return covers the remaining
 * enumerator.
 */
#include "updater/machine_words.h"

#include <iterator>

#include "protocol/remote_controller.h"
#include "resources/string_table.h"
#include "updater/install_failure_text.h"

namespace {

struct SPhaseWords {
    StringId text;
    const char* key;
};

// In the order of MachinePhase.
constexpr SPhaseWords kPhaseWords[] = {
    {kStringCliPhaseRestarting, "restarting"},
    {kStringCliPhaseNormal, "normal"},
    {kStringCliPhasePreparing, "preparing"},
    {kStringCliPhaseReady, "waiting-for-image"},
    {kStringCliPhaseWriting, "writing"},
    {kStringCliPhaseWritten, "written"},
    {kStringCliPhaseError, "error"},
};
// kError is the last enumerator with value 6, so seven rows are required. This catches a missing
// row but not two swapped ones; the order has to be kept by hand.
static_assert(std::size(kPhaseWords) == static_cast<std::size_t>(MachinePhase::kError) + 1);

const SPhaseWords& WordsOf(MachinePhase phase)
{
    // There is no range check: the phase must be a real enumerator, or the index runs past the
    // array.
    return kPhaseWords[static_cast<std::size_t>(phase)];
}

// In the order of the image table.
constexpr const char* kImageKeys[] = {"main-boot", "main-firmware", "changer-boot", "changer-firmware"};
// Compares sizes only. A row moved in kFirmwareImageTable must be moved here as well, or keys
// would name the wrong image in both directions.
static_assert(std::size(kImageKeys) == kFirmwareImageTable.size());

// The image's row in the table, or the table's size when no row has it.
std::size_t RowOf(int unitId, bool isMain)
{
    // Unit and main flag must both match, since neither alone need identify a row. Reaching the
    // table's size means that no row matched.
    std::size_t row = 0;
    while (row < kFirmwareImageTable.size() &&
           (kFirmwareImageTable[row].unitId != unitId || kFirmwareImageTable[row].isMain != isMain)) {
        ++row;
    }
    return row;
}

} // namespace

std::wstring PhaseText(MachinePhase phase)
{
    return LoadString(WordsOf(phase).text);
}

const char* PhaseKey(MachinePhase phase)
{
    return WordsOf(phase).key;
}

MachinePhase PhaseOfKey(const std::string& key)
{
    for (std::size_t phase = 0; phase < std::size(kPhaseWords); ++phase) {
        if (key == kPhaseWords[phase].key) {
            return static_cast<MachinePhase>(phase);
        }
    }
    // An unknown or empty key reads as a restart, so a caller cannot tell it from the key
    // "restarting".
    return MachinePhase::kRestarting;
}

std::wstring ImageLabel(int unitId, bool isMain)
{
    // For an image outside the table, the row passed on is the table's size, not a valid index.
    return CarriedImageLabel(RowOf(unitId, isMain));
}

const char* ImageKey(int unitId, bool isMain)
{
    const std::size_t row = RowOf(unitId, isMain);
    // The bound turns RowOf's "not found" value, here 4, into "unknown" instead of reading past
    // the array.
    return row < std::size(kImageKeys) ? kImageKeys[row] : "unknown";
}

bool ImageOfKey(const std::string& key, int& unitId, bool& isMain)
{
    // The position of the key is the row in the image table: "changer-boot" is found at 2, so unit
    // and flag come from row 2. When no key matches, both outputs keep the values the caller had
    // in them.
    for (std::size_t row = 0; row < std::size(kImageKeys); ++row) {
        if (key == kImageKeys[row]) {
            unitId = kFirmwareImageTable[row].unitId;
            isMain = kFirmwareImageTable[row].isMain;
            return true;
        }
    }
    return false;
}

std::wstring ActionText(ImageAction action)
{
    // Without a default label, a compiler that checks enum switches can point out a newly added
    // action. kUnknown, and any value outside the enum, falls to the return below.
    switch (action) {
    case ImageAction::kInstall:
        return LoadString(kStringCliActionInstall);
    case ImageAction::kKeepSame:
        return LoadString(kStringCliActionKeepSame);
    case ImageAction::kKeepNewer:
        return LoadString(kStringCliActionKeepNewer);
    case ImageAction::kUnknown:
        break;
    }
    return LoadString(kStringCliActionUnknown);
}

const char* ActionKey(ImageAction action)
{
    // These keys must stay distinct from one another, as "keep-same" and "keep-newer" both mean
    // that the image is not installed, for different reasons.
    switch (action) {
    case ImageAction::kInstall:
        return "install";
    case ImageAction::kKeepSame:
        return "keep-same";
    case ImageAction::kKeepNewer:
        return "keep-newer";
    case ImageAction::kUnknown:
        break;
    }
    return "unknown";
}

const char* StepKey(InstallStep step)
{
    // A step added to the enum but not here would be reported as "ended", although the flow is
    // still running.
    switch (step) {
    case InstallStep::kConnect:
        return "connect";
    case InstallStep::kConfirm:
        return "confirm";
    case InstallStep::kRestart:
        return "restart";
    case InstallStep::kWaitForMachine:
        return "wait-for-machine";
    case InstallStep::kSendImage:
        return "send-image";
    case InstallStep::kWrite:
        return "write";
    case InstallStep::kImagesWritten:
        return "images-written";
    case InstallStep::kFinish:
        return "finish";
    case InstallStep::kEnded:
        break;
    }
    return "ended";
}

const char* OutcomeKey(InstallOutcome outcome)
{
    // Keys do not always follow the enumerator names: kNeedsInstall gives "install-needed" and
    // kAccessLockFault gives "access-lock-file". They cannot be derived from the names, so
    // renaming an enumerator must leave its string alone.
    switch (outcome) {
    case InstallOutcome::kNoMachine:
        return "no-machine";
    case InstallOutcome::kAccessLockFault:
        return "access-lock-file";
    case InstallOutcome::kVersionUnreadable:
        return "version-unreadable";
    case InstallOutcome::kUpToDate:
        return "up-to-date";
    case InstallOutcome::kNeedsInstall:
        return "install-needed";
    case InstallOutcome::kInstalled:
        return "installed";
    case InstallOutcome::kDisconnected:
        return "disconnected";
    case InstallOutcome::kFailed:
        return "failed";
    case InstallOutcome::kStopped:
        return "stopped";
    case InstallOutcome::kGaveUp:
        break;
    }
    return "gave-up";
}

const char* FailureKey(InstallFailure failure)
{
    // SInstallResult starts with kNone, so a result whose failure was never set reads "none" here.
    switch (failure) {
    case InstallFailure::kErrorPhase:
        return "error-phase";
    case InstallFailure::kMachineError:
        return "machine-error";
    case InstallFailure::kStillBehind:
        return "still-behind";
    case InstallFailure::kRequestFailed:
        return "request-failed";
    case InstallFailure::kSendFailed:
        return "send-failed";
    case InstallFailure::kImageLost:
        return "image-lost";
    case InstallFailure::kDamagedImage:
        return "damaged-image";
    case InstallFailure::kNotFinished:
        return "not-finished";
    case InstallFailure::kNone:
        break;
    }
    return "none";
}
