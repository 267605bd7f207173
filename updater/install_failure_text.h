#pragma once
// What the front ends tell the user below the failure message when an install failed without the
// machine reporting why: what went wrong, the state the machine is left in, what to do, and the
// transport's cause when it gave one.

#include <cstddef>
#include <string>

#include "updater/install_flow.h"

// In the user's language; empty for failures the machine reported itself.
std::wstring InstallFailureText(const SInstallResult& result);
// The name of an image of the table, in the user's language.
std::wstring CarriedImageLabel(std::size_t row);
