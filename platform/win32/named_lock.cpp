#include "platform/named_lock.h"

#include "platform/object_name.h"
#include "platform/text.h"

#include "platform/win32/windows_api.h"

namespace {

// What a mutex of another user's making still lets us do: wait for it and release it.
constexpr DWORD kMutexUse = SYNCHRONIZE | MUTEX_MODIFY_STATE;

LockFileError ErrorOfCreate(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return LockFileError::kAccessDenied;
    case ERROR_INVALID_HANDLE:  // the name belongs to an object of another kind
        return LockFileError::kNotRegularFile;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
        return LockFileError::kNoDirectory;
    default:
        return LockFileError::kOther;
    }
}

// Creates the mutex, or opens it with the rights needed when it exists and its maker's security
// refuses us full access.
HANDLE OpenOrCreateMutex(const std::wstring& name)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
        mutex = OpenMutexW(kMutexUse, FALSE, name.c_str());
    }
    return mutex;
}

} // namespace

CNamedLock::CNamedLock(const std::wstring& name, const std::string& directory)
    : m_nLevel(0)
{
    const std::wstring objectName = NamespacedObjectName(Utf8ToWide(directory), name);
    m_strPath = WideToUtf8(objectName);
    m_hMutex = OpenOrCreateMutex(objectName);
    const DWORD error = m_hMutex == nullptr ? GetLastError() : ERROR_SUCCESS;
    m_error = m_hMutex == nullptr ? ErrorOfCreate(error) : LockFileError::kNone;
    m_nSystemError = static_cast<int>(error);
}

std::unique_ptr<CNamedLock> CNamedLock::Adopt(const std::wstring&, const std::string&, int)
{
    return nullptr;
}

// A mutex still owned when its handle closes stays owned until the thread ends; only the owning
// thread can give it back, so levels held by another thread are left to that thread's end
// (the next waiter then finds the mutex abandoned).
CNamedLock::~CNamedLock()
{
    if (m_hMutex == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_nLevel > 0 && m_owner == std::this_thread::get_id()) {
            ReleaseSystemLock();
        }
    }
    CloseHandle(m_hMutex);
}

bool CNamedLock::IsValid() const
{
    return m_hMutex != nullptr;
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
    return -1;
}

bool CNamedLock::TakeSystemLock()
{
    const DWORD result = WaitForSingleObject(m_hMutex, 0);
    // Abandoned: its holder ended without giving it back; the lock is ours now all the same.
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void CNamedLock::ReleaseSystemLock()
{
    ReleaseMutex(m_hMutex);
}
