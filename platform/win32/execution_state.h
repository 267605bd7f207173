#pragma once
// The function through which the sleep inhibitor sets the thread's execution state: the system's
// SetThreadExecutionState, or a stand-in a test installs to see the states asked for.

#include <cstdint>

// Takes the ES_ flags; returns the state before, 0 on failure.
using ExecutionStateFunction = std::uint32_t (*)(std::uint32_t flags);

// Installs the function and returns the one it replaces; null restores the system's.
ExecutionStateFunction SetExecutionStateFunction(ExecutionStateFunction function);
