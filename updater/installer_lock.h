#pragma once
// The lock that keeps a second copy of the installer from running on the computer, whichever front
// end, the wizard or the terminal, each copy is.

#include <memory>
#include <string>

#include "platform/named_lock.h"

inline constexpr const wchar_t* kInstanceLockName = L"Global\\TRV-61KZ Firmware Installer";

// The lock, taken without waiting; null when another copy holds it or the lock file cannot be had.
std::unique_ptr<CNamedLock> TakeInstallerLock(const std::string& directory = kDefaultLockDirectory);
