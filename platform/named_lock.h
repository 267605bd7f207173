#pragma once
// A lock shared by every process of the computer under one name. On POSIX systems it is a lock file
// in a system-wide directory held with flock, so the kernel frees it when its holder dies. On
// Windows it is the named mutex of exactly the name; a mutex whose holder died (abandoned) is
// obtained by the next waiter.
//
// Like a named mutex, the lock is nestable for the thread that holds it: every successful Wait adds
// a level, every Release removes one, and other threads and processes get it only when the holder
// is back at 0. On POSIX systems two CNamedLock objects of one name in one process exclude each
// other even on the same thread (each has its own open file description); on Windows a thread that
// holds the mutex through one object also gets it through another.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/lock_directory.h"

// Why a lock file could not be opened or created.
enum class LockFileError {
    kNone,
    kAccessDenied,    // another user's file that is not open to all, or a directory this user may not write
    kSymbolicLink,
    kNotRegularFile,  // a FIFO, socket, device or directory; on Windows an object of another kind
    kNoDirectory,     // the directory is missing; on Windows an object directory the name leads to
    kOther,           // the system error tells
};

struct SLockFileFault {
    std::string path;
    LockFileError error = LockFileError::kNone;
    int systemError = 0;  // errno (GetLastError on Windows) of the failed call; 0 for a file that
                          // opened but is not a regular one
};

class CNamedLock {
public:
    // Opens the lock file of the name in the directory, creating it (mode 0666) when missing. Only
    // a regular file is taken, and opening never blocks, whatever is planted at the path. On
    // Windows the directory is a namespace of the name (see NamespacedObjectName): the default,
    // none, leaves the name as it is, and the path is the mutex's name.
    explicit CNamedLock(const std::wstring& name, const std::string& directory = DefaultLockDirectory());
    // Gives back the levels the calling thread holds through the object.
    ~CNamedLock();
    CNamedLock(const CNamedLock&) = delete;
    CNamedLock& operator=(const CNamedLock&) = delete;

    // False when the lock file could neither be opened nor created; such a lock is never obtained.
    bool IsValid() const;
    const std::string& GetPath() const;
    // The path, and why the file could not be opened; kNone for a valid lock.
    SLockFileFault GetFault() const;

    // Takes one level, waiting at most the timeout on the process clock (a stoppable thread asked
    // to stop gives up at once). True when obtained.
    bool Wait(std::uint32_t timeoutMilliseconds);
    // Gives one level back. False, and nothing changes, when the calling thread holds no level.
    bool Release();

    // The lock file's descriptor, for a child process that is to share the lock held through it
    // (flock belongs to the open file description, which the child inherits); -1 when not valid.
    // A Windows mutex belongs to the thread holding it and cannot be shared: always -1 there.
    int GetDescriptor() const;
    // The lock of the name held on the calling thread through a descriptor this process inherited
    // from the process that took it: only when fd is the lock file of the name in the directory and
    // the lock is held, or free, through it. Null otherwise, and fd is left as it is. The adopted
    // lock closes fd; its Release would give the lock up for the holder too. Always null on Windows.
    static std::unique_ptr<CNamedLock> Adopt(const std::wstring& name, const std::string& directory, int fd);

private:
    bool TryTake();
    // The system's lock itself, taken without waiting and given back, once for all the levels.
    bool TakeSystemLock();
    void ReleaseSystemLock();

    std::string m_strPath;
#ifdef _WIN32
    void* m_hMutex;  // null when not valid
#else
    CNamedLock(std::string path, int fd);
    int m_fd;
#endif
    LockFileError m_error;
    int m_nSystemError;
    std::mutex m_mutex;          // guards the two fields below
    std::thread::id m_owner;     // the thread holding the levels; none while free
    std::uint32_t m_nLevel;
};
