#pragma once
// Why an attempt to reach the machine failed, told as the few causes a user can act on. Ports keep
// the cause of their last attempt beside their bool and -1 results; each cause has a stable key
// for scripts.

enum class FailureCause {
    kNone,              // the last attempt succeeded, or none has been made
    kAccessDenied,      // the system does not let this user open the machine's device
    kNoDevice,          // the machine is not plugged in, switched on or reachable
    kGone,              // the machine went away during the request
    kBusy,              // another program holds the machine
    kTimedOut,          // the machine did not answer in time
    kBadReply,          // what answered is not the machine, or not as the machine answers
    kRefused,           // the machine's printer queue does not take jobs
    kSchedulerStopped,  // the printing system (CUPS) does not answer
    kOther,
};

// "none", "access-denied", "no-device", "gone", "busy", "timed-out", "bad-reply", "refused",
// "scheduler-stopped" or "other".
const char* FailureCauseKey(FailureCause cause);
