#pragma once
// How a check or an install came out, told in the user's language with the wizard's messages where
// it has one for the case.

#include <string>

#include "updater/install_session.h"

std::wstring CheckText(const SMachineCheck& check);
std::wstring InstallResultText(const SInstallResult& result);
