#pragma once
// The cause an operating system error number stands for.

#include "protocol/failure_cause.h"

// errno of a failed open, socket or device call; kOther for what no cause covers.
FailureCause CauseOfSystemError(int error);
