/*
 * Chooses the message for how a check or an install came out and fills in its values. Both
 * functions switch on the outcome; the install outcomes without a message of their own share one
 * failure text, put together from paragraphs.
 */
#include "cli/outcome_text.h"

#include "platform/text.h"
#include "resources/string_table.h"
#include "updater/installer_lock.h"
#include "updater/failure_cause_text.h"
#include "updater/install_failure_text.h"

namespace {

// The install page's and the end page's failure message with what the machine reported.
std::wstring FailureText(const SInstallResult& result)
{
    std::wstring text = LoadString(kStringInstallFailed);
    // Each part that has something to tell adds a paragraph after a blank line, in a fixed order:
    // the error text, the detail, the error numbers.
    if (!result.errorText.empty()) {
        text += L"\n\n" + result.errorText;
    }
    if (const std::wstring detail = InstallFailureText(result); !detail.empty()) {
        text += L"\n\n" + detail;
    }
    // The first number decides alone; when it is 0 the second is not shown either.
    if (result.errorNumbers[0] != 0) {
        text += L"\n\n" + FormatText(LoadString(kStringMachineError).c_str(), unsigned{result.errorNumbers[0]},
                                     unsigned{result.errorNumbers[1]});
    }
    return text;
}

} // namespace

std::wstring CheckText(const SMachineCheck& check)
{
    switch (check.outcome) {
    case InstallOutcome::kNoMachine:
        // The cause is named only when one is known.
        if (check.cause != FailureCause::kNone) {
            return FormatText(LoadString(kStringCliNoAnswerCause).c_str(), FailureCauseText(check.cause).c_str());
        }
        return LoadString(kStringCliNoAnswer);
    case InstallOutcome::kAccessLockFault:
        return LockFileFaultText(check.accessLockFault);
    case InstallOutcome::kVersionUnreadable:
        return LoadString(kStringVersionUnreadable);
    case InstallOutcome::kUpToDate:
        return LoadString(kStringCliUpToDate);
    case InstallOutcome::kNeedsInstall:
        // An install can be needed with a count of 0; the text for resuming takes no number.
        return check.installCount > 0 ? FormatText(LoadString(kStringCliInstallNeeded).c_str(), check.installCount)
                                      : LoadString(kStringCliResumeNeeded);
    default:
        return {};  // a check ends in none of the install's outcomes
    }
}

std::wstring InstallResultText(const SInstallResult& result)
{
    switch (result.outcome) {
    case InstallOutcome::kInstalled:
        return FormatText(LoadString(kStringCliInstalled).c_str(), result.currentVersion.c_str());
    case InstallOutcome::kStopped:
        // The string has to take the version first and the remaining count second.
        return FormatText(LoadString(kStringCliStopped).c_str(), result.currentVersion.c_str(), result.remainingCount);
    case InstallOutcome::kDisconnected:
        return LoadString(kStringDisconnected);
    default:
        // Takes every outcome not listed above, kFailed and kGaveUp among them.
        return FailureText(result);
    }
}
