/*
 * Implements a named lock between processes as flock on a file whose path comes from the lock's
 * name. The public constructor opens or creates that file without locking it, and records the
 * reason if that fails; Adopt instead takes over a descriptor the process already has.
 * TakeSystemLock and ReleaseSystemLock then work on the descriptor, which the destructor closes.
 * The file itself is left in place.
 */
#include "platform/named_lock.h"

#include "platform/object_name.h"

#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NONBLOCK: a FIFO at the path must not wait for a writer; O_NOCTTY: nor a terminal become ours.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Result of OpenLockFile: fd is -1 whenever error is not kNone. systemError holds the errno of a
// failed open, and 0 when the path opened but was not accepted as a regular file.
struct SOpenedFile {
    int fd;
    LockFileError error;
    int systemError;
};

LockFileError ErrorOfOpen(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return LockFileError::kAccessDenied;
    // O_NOFOLLOW makes open report a symbolic link at the end of the path this way.
    case ELOOP:
        return LockFileError::kSymbolicLink;
    case ENXIO:  // a socket, or a device without its driver
    case ENODEV:
        return LockFileError::kNotRegularFile;
    case ENOENT:
    case ENOTDIR:
        return LockFileError::kNoDirectory;
    default:
        return LockFileError::kOther;
    }
}

int CreateLockFile(const std::string& path)
{
    const int fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        // The umask must not keep other users' processes from opening the lock.
        fchmod(fd, 0666);
    }
    return fd;
}

// Opens without O_CREAT first: in a sticky directory O_CREAT may be refused on another user's
// existing file.
SOpenedFile OpenLockFile(const std::string& path)
{
    int fd = open(path.c_str(), kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
        fd = CreateLockFile(path);
        // Another process created the file between the two opens, so its file is used: both sides
        // must lock the same one.
        if (fd < 0 && errno == EEXIST) {
            fd = open(path.c_str(), kOpenFlags);
        }
    }
    if (fd < 0) {
        const int error = errno;
        return {-1, ErrorOfOpen(error), error};
    }
    struct stat info {};
    // The check is made on the open descriptor, so it describes the very file that will be locked,
    // whatever happens to the path.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return {-1, LockFileError::kNotRegularFile, 0};
    }
    return {fd, LockFileError::kNone, 0};
}

std::string LockFilePath(const std::wstring& name, const std::string& directory)
{
    return directory + "/" + EscapeObjectName(name) + ".lock";
}

} // namespace

CNamedLock::CNamedLock(const std::wstring& name, const std::string& directory)
    : m_strPath(LockFilePath(name, directory))
    , m_nLevel(0)
{
    const SOpenedFile opened = OpenLockFile(m_strPath);
    m_fd = opened.fd;
    m_error = opened.error;
    m_nSystemError = opened.systemError;
}

CNamedLock::CNamedLock(std::string path, int fd)
    : m_strPath(std::move(path)), m_fd(fd), m_error(LockFileError::kNone), m_nSystemError(0), m_nLevel(0)
{
}

// On success the returned lock owns fd and closes it; on nullptr the caller still owns it.
std::unique_ptr<CNamedLock> CNamedLock::Adopt(const std::wstring& name, const std::string& directory, int fd)
{
    std::string path = LockFilePath(name, directory);
    struct stat inherited {};
    struct stat atPath {};
    // Device and inode must match the file now at the path. If the lock file had been deleted and
    // created again, locking the old inode would not exclude anyone who opens the path.
    if (fd < 0 || fstat(fd, &inherited) != 0 || lstat(path.c_str(), &atPath) != 0 || !S_ISREG(inherited.st_mode) ||
        inherited.st_dev != atPath.st_dev || inherited.st_ino != atPath.st_ino) {
        return nullptr;
    }
    std::unique_ptr<CNamedLock> lock(new CNamedLock(std::move(path), fd));
    if (!lock->TryTake()) {
        lock->m_fd = -1;  // not ours to close
        return nullptr;
    }
    // Keeps programs started later from inheriting the descriptor, and the lock with it.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return lock;
}

CNamedLock::~CNamedLock()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CNamedLock::IsValid() const
{
    return m_fd >= 0;
}

const std::string& CNamedLock::GetPath() const
{
    return m_strPath;
}

SLockFileFault CNamedLock::GetFault() const
{
    return {m_strPath, m_error, m_nSystemError};
}

int CNamedLock::GetDescriptor() const
{
    return m_fd;
}

bool CNamedLock::TakeSystemLock()
{
    // The lock belongs to the open file description. A descriptor inherited from the holder shares
    // it and succeeds at once, while a separate open of the same file is refused; LOCK_NB makes
    // that refusal immediate instead of a wait.
    return flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

void CNamedLock::ReleaseSystemLock()
{
    // Unlocks for every descriptor that shares this open file description, including those in
    // other processes.
    flock(m_fd, LOCK_UN);
}
