#pragma once
// Lock files stay behind by design (the lock is the flock, not the file); a test that opened a
// port under a name of its own removes that name's lock file when it is done.

#include <cstdio>
#include <string>

#include "platform/named_lock.h"
#include "platform/object_name.h"
#include "platform/text.h"

// The lock file of the access lock of the port name: a USB port's device name, or a LAN port's
// kind text and address (LanAccessLockName).
inline std::string AccessLockFilePath(const std::wstring& portName)
{
    const std::string file = EscapeObjectName(L"Global\\RemoteController " + portName) + ".lock";
    return DefaultLockDirectory() + "/" + file;
}

inline void RemoveAccessLockFile(const std::wstring& portName)
{
    std::remove(AccessLockFilePath(portName).c_str());
}

// What a LAN port's access lock is named after, for the address as set.
inline std::wstring LanAccessLockName(const std::string& address)
{
    return L"LANOneShotRemote " + Utf8ToWide(address);
}
