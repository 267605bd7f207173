#pragma once
// The lock that keeps a second copy of the installer from running on the computer, whichever front
// end, the wizard or the terminal, each copy is; and what both front ends say about a lock file
// that cannot be opened.

#include <memory>
#include <string>

#include "platform/named_lock.h"

inline constexpr const wchar_t* kInstanceLockName = L"Global\\TRV-61KZ Firmware Installer";

// The lock, taken without waiting. Null when another copy holds it, or when its file cannot be
// opened: the fault then says why (its error is kNone only when another copy holds the lock).
std::unique_ptr<CNamedLock> TakeInstallerLock(SLockFileFault& fault,
                                              const std::string& directory = DefaultLockDirectory());

// An installer that starts installers of its own for it (install --all) hands them the lock it
// holds: its descriptor at kInheritedLockDescriptor, named by the variable, so that they do not
// find the installer running. A process can only pass it on while holding it.
inline constexpr const char* kInheritedLockVariable = "TRV61KZ_INSTALLER_LOCK_FD";
inline constexpr int kInheritedLockDescriptor = 3;

// The lock held through the descriptor the variable names, when this process was started by an
// installer holding it; null otherwise.
std::unique_ptr<CNamedLock> TakeInheritedInstallerLock(const std::string& directory = DefaultLockDirectory());

// The message about a lock file that cannot be opened: its path and the cause, in the user's
// language.
std::wstring LockFileFaultText(const SLockFileFault& fault);
