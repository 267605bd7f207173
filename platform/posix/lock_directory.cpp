/*
 * Picks the directory for lock files: the system one if it is a root-owned sticky directory open
 * to all users, otherwise the shared one.
 */
#include "platform/lock_directory.h"

#include <sys/stat.h>

bool IsSharedStickyDirectory(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused even when it leads to a suitable
    // directory.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) {
        return false;
    }
    constexpr mode_t kOpenToAll = S_ISVTX | S_IWOTH | S_IXOTH;
    // All three bits are required: mode 1777 passes, 0777 lacks the sticky bit and fails.
    return (info.st_mode & kOpenToAll) == kOpenToAll;
}

std::string ChooseLockDirectory(const std::string& systemDirectory, const std::string& sharedDirectory)
{
    return IsSharedStickyDirectory(systemDirectory) ? systemDirectory : sharedDirectory;
}

std::string DefaultLockDirectory()
{
    return ChooseLockDirectory(kSystemLockDirectory, kSharedLockDirectory);
}
