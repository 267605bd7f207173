#include "updater/installer_lock.h"

std::unique_ptr<CNamedLock> TakeInstallerLock(const std::string& directory)
{
    auto lock = std::make_unique<CNamedLock>(kInstanceLockName, directory);
    if (!lock->IsValid() || !lock->Wait(0)) {
        return nullptr;
    }
    return lock;
}
