#pragma once
// The failure message of the install and end pages: "could not be installed", then what the machine
// said (its error phase's text) or, when it said nothing, what went wrong and what to do.
#include <string>

#include "updater/install_flow.h"

std::wstring InstallFailedMessage(const SInstallResult& result);
