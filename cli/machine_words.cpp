/*
 * Turns the updater's enum values and image identities into a text in the user's language, loaded
 * from the string table, or into a fixed key. For phases and images both forms stand in one table
 * row; actions, outcomes and failures go through switches. In each of those switches one
 * enumerator breaks out to the return at the end, which also answers a value outside the enum.
 */
#include "cli/machine_words.h"

#include <iterator>

#include "protocol/remote_controller.h"
#include "resources/string_table.h"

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
// Stops the build when a phase is added before kError without a row: seven rows need kError to be
// 6. Only the number is checked; the order of the rows has to be kept by hand.
static_assert(std::size(kPhaseWords) == static_cast<std::size_t>(MachinePhase::kError) + 1);

const SPhaseWords& WordsOf(MachinePhase phase)
{
    // There is no range check, so the phase must be one of the enumerators.
    return kPhaseWords[static_cast<std::size_t>(phase)];
}

struct SImageWords {
    int unitId;
    bool isMain;
    StringId text;
    const char* key;
};

constexpr SImageWords kImageWords[] = {
    {kMainUnitId, false, kStringCliImageMainBoot, "main-boot"},
    {kMainUnitId, true, kStringCliImageMainFirmware, "main-firmware"},
    {kChangerUnitId, false, kStringCliImageChangerBoot, "changer-boot"},
    {kChangerUnitId, true, kStringCliImageChangerFirmware, "changer-firmware"},
};

// Finds the row for an image by unit and kind together, as each unit has two rows, boot and
// firmware. The result points into the constant table and stays valid.
const SImageWords* WordsOf(int unitId, bool isMain)
{
    for (const SImageWords& words : kImageWords) {
        if (words.unitId == unitId && words.isMain == isMain) {
            return &words;
        }
    }
    // No row fits; each caller has its own fallback for null.
    return nullptr;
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

std::wstring ImageLabel(int unitId, bool isMain)
{
    const SImageWords* words = WordsOf(unitId, isMain);
    // An image without a row gets an empty label here, while ImageKey answers "unknown", so a key
    // is never empty.
    return words != nullptr ? LoadString(words->text) : std::wstring();
}

const char* ImageKey(int unitId, bool isMain)
{
    const SImageWords* words = WordsOf(unitId, isMain);
    return words != nullptr ? words->key : "unknown";
}

std::wstring ActionText(ImageAction action)
{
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
    // Reached by kUnknown through its break, and by a value that is no enumerator.
    return LoadString(kStringCliActionUnknown);
}

const char* ActionKey(ImageAction action)
{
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

// The key is not always the enumerator's spelling: kNeedsInstall gives "install-needed" and
// kAccessLockFault "access-lock-file". The keys are written to the JSON lines, so changing one
// changes what scripts read.
const char* OutcomeKey(InstallOutcome outcome)
{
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
    // kGaveUp ends here, so a new outcome without a case of its own would be told as "gave-up"
    // too.
    return "gave-up";
}

const char* FailureKey(InstallFailure failure)
{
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
    // Also the key of a result without a failure, so the caller needs no test of its own.
    return "none";
}
