// On Windows the error is a system error code: GetLastError's, or WSAGetLastError's, which the
// socket functions leave in errno.
#include "transport/system_failure_cause.h"

#include "platform/win32/windows_api.h"

#include <winsock2.h>

// One switch can serve both kinds of code because the Winsock numbers lie in a range of their own
// among the system error codes.
FailureCause CauseOfSystemError(int error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case WSAEACCES:
        return FailureCause::kAccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_PRINTER_NAME:
    case ERROR_UNKNOWN_PORT:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETUNREACH:
    case WSAENETDOWN:
    case WSAHOST_NOT_FOUND:
        return FailureCause::kNoDevice;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
    case WSAESHUTDOWN:
    case WSAECONNRESET:
    case WSAECONNABORTED:
        return FailureCause::kGone;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return FailureCause::kBusy;
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case WSAETIMEDOUT:
    // A socket call that would have had to wait counts as one whose wait ran out.
    case WSAEWOULDBLOCK:
        return FailureCause::kTimedOut;
    // The spooler is reached through RPC, so this means that its service does not answer.
    case RPC_S_SERVER_UNAVAILABLE:
        return FailureCause::kSchedulerStopped;
    // Also taken for 0, so the result is never kNone.
    default:
        return FailureCause::kOther;
    }
}
