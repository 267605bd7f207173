/*
 * Turns a failure cause into the fixed key that scripts and the port traces read.
 */
#include "protocol/failure_cause.h"

const char* FailureCauseKey(FailureCause cause)
{
    switch (cause) {
    case FailureCause::kNone:
        return "none";
    case FailureCause::kAccessDenied:
        return "access-denied";
    case FailureCause::kNoDevice:
        return "no-device";
    case FailureCause::kGone:
        return "gone";
    case FailureCause::kBusy:
        return "busy";
    case FailureCause::kTimedOut:
        return "timed-out";
    case FailureCause::kBadReply:
        return "bad-reply";
    case FailureCause::kRefused:
        return "refused";
    case FailureCause::kSchedulerStopped:
        return "scheduler-stopped";
    // kOther leaves the switch, so it and a value outside the enumeration both give "other".
    case FailureCause::kOther:
        break;
    }
    return "other";
}
