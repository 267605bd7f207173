/*
 * Obtains the single-instance lock in one of two ways, by taking it fresh or by adopting a
 * descriptor the parent process passed on, and words the faults of a lock file. The caller owns
 * the returned lock object and has to keep it for as long as the lock is needed.
 */
#include "updater/installer_lock.h"

#include <cstring>

#include "platform/environment.h"
#include "platform/text.h"
#include "resources/string_table.h"

namespace {

std::wstring CauseText(const SLockFileFault& fault)
{
    switch (fault.error) {
    case LockFileError::kAccessDenied:
        return LoadString(kStringLockCauseAccessDenied);
    case LockFileError::kSymbolicLink:
        return LoadString(kStringLockCauseSymbolicLink);
    case LockFileError::kNotRegularFile:
        return LoadString(kStringLockCauseNotRegularFile);
    case LockFileError::kNoDirectory:
        return LoadString(kStringLockCauseNoDirectory);
    // Other errors are shown with the system's error number and its text. The temporary wide
    // string lives until the full expression ends, so its pointer stays valid during the
    // FormatText call.
    default: {
        const char* systemText = std::strerror(fault.systemError);
        return FormatText(LoadString(kStringLockCauseOther).c_str(), fault.systemError,
                          AnsiToWide(systemText, std::strlen(systemText)).c_str());
    }
    }
}

} // namespace

std::unique_ptr<CNamedLock> TakeInstallerLock(SLockFileFault& fault, const std::string& directory)
{
    auto lock = std::make_unique<CNamedLock>(kInstanceLockName, directory);
    // Copied out before the tests below, because the lock object is destroyed when null is
    // returned and the caller still needs the reason.
    fault = lock->GetFault();
    // IsValid comes first, so a lock whose file could not be opened is never waited on. A wait of
    // 0 gives up at once when another copy holds it.
    if (!lock->IsValid() || !lock->Wait(0)) {
        return nullptr;
    }
    return lock;
}

std::unique_ptr<CNamedLock> TakeInheritedInstallerLock(const std::string& directory)
{
    const std::string variable = ReadEnvironmentVariable(kInheritedLockVariable);
    // Compared as text, so only exactly "3" passes; "03" or "3 " yields null and the descriptor is
    // not touched.
    if (variable != std::to_string(kInheritedLockDescriptor)) {
        return nullptr;
    }
    return CNamedLock::Adopt(kInstanceLockName, directory, kInheritedLockDescriptor);
}

std::wstring LockFileFaultText(const SLockFileFault& fault)
{
    return FormatText(LoadString(kStringLockFileFault).c_str(), Utf8ToWide(fault.path).c_str(),
                      CauseText(fault).c_str());
}
