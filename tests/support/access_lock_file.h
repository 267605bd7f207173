#pragma once
// Lock files stay behind by design (the lock is the flock, not the file); a test that opened a
// port under a name of its own removes that name's lock file when it is done.

#include <cstdio>
#include <string>

#include "platform/named_lock.h"
#include "platform/object_name.h"

inline void RemoveAccessLockFile(const std::wstring& deviceName)
{
    const std::string file = EscapeObjectName(L"Global\\RemoteController " + deviceName) + ".lock";
    std::remove((std::string(kDefaultLockDirectory) + "/" + file).c_str());
}
