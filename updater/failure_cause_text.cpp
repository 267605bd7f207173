/*
 * Turns a failure cause into a string table ID and loads its text; ID 0 means no text and skips
 * the lookup.
 */
#include "updater/failure_cause_text.h"

#include "resources/string_table.h"

namespace {

int TextIdOf(FailureCause cause)
{
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // new cause; until it gets a case, it yields 0.
    switch (cause) {
    case FailureCause::kNone:
        break;
    case FailureCause::kAccessDenied:
        return kStringCauseAccessDenied;
    case FailureCause::kNoDevice:
        return kStringCauseNoDevice;
    case FailureCause::kGone:
        return kStringCauseGone;
    case FailureCause::kBusy:
        return kStringCauseBusy;
    case FailureCause::kTimedOut:
        return kStringCauseTimedOut;
    case FailureCause::kBadReply:
        return kStringCauseBadReply;
    case FailureCause::kRefused:
        return kStringCauseRefused;
    case FailureCause::kSchedulerStopped:
        return kStringCauseSchedulerStopped;
    case FailureCause::kOther:
        return kStringCauseOther;
    }
    return 0;
}

} // namespace

std::wstring FailureCauseText(FailureCause cause)
{
    const int id = TextIdOf(cause);
    return id != 0 ? LoadString(id) : std::wstring();
}
