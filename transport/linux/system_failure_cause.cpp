/*
 * Sorts errno values into the causes callers act on: a target that can't be found or reached is
 * kNoDevice, one lost while in use kGone, and an unlisted value, 0 included, kOther.
 */
#include "transport/system_failure_cause.h"

#include <cerrno>

FailureCause CauseOfSystemError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return FailureCause::kAccessDenied;
    case ENOENT:
    case ENXIO:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
        return FailureCause::kNoDevice;
    case ENODEV:
    case ESHUTDOWN:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
        return FailureCause::kGone;
    case EBUSY:
        return FailureCause::kBusy;
    case ETIMEDOUT:
    case EAGAIN:
        return FailureCause::kTimedOut;
    default:
        return FailureCause::kOther;
    }
}
