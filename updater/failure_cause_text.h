#pragma once
// What the front ends tell the user about a failure cause: what is wrong and what to do about it.

#include <string>

#include "protocol/failure_cause.h"

// In the user's language; empty for kNone.
std::wstring FailureCauseText(FailureCause cause);
