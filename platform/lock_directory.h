#pragma once
// The directory in which every user and service of the computer meets the others' named locks.
// /run/lock is that directory where every user may create files in it (sticky and world-writable,
// as on Debian); where it is root's alone (0755, as on Fedora and Arch), /dev/shm takes its place,
// which is sticky and world-writable everywhere and, unlike /tmp, never private to a service.
// The choice depends on the directory only, never on who asks, so that root and every user agree.
//
// On Windows the locks are named mutexes, which need no directory: the default is the empty
// namespace, in which a lock has exactly its name.

#include <string>

#ifndef _WIN32
inline constexpr const char* kSystemLockDirectory = "/run/lock";
inline constexpr const char* kSharedLockDirectory = "/dev/shm";

// A real directory (not a symbolic link) of root's in which every user may create files and none
// may remove another's: sticky, writable and searchable for all.
bool IsSharedStickyDirectory(const std::string& path);
// The system directory when it is such a directory, else the shared one.
std::string ChooseLockDirectory(const std::string& systemDirectory, const std::string& sharedDirectory);
#endif
std::string DefaultLockDirectory();
