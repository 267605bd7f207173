/*
 * Reads and writes files through Win32 handles, which callers carry as SystemFile values.
 * CDiskFile owns the handle it opens for reading and closes it before opening another. The free
 * functions keep nothing: a handle from CreatePrivateFile belongs to the caller, who ends it with
 * CloseSystemFile.
 */
#include "platform/file.h"

#include "platform/system_error.h"
#include "platform/win32/windows_api.h"

namespace {

HANDLE HandleOf(SystemFile file)
{
    return reinterpret_cast<HANDLE>(file);
}

} // namespace

bool CDiskFile::Open(const std::wstring& path)
{
    // Closing first means that a failed open leaves the object closed with an empty path, not
    // still on the former file.
    Close();
    // Others may go on writing, renaming or removing it: the sender of a job file does.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    m_hFile = reinterpret_cast<SystemFile>(file);
    m_strPath = path;
    return true;
}

void CDiskFile::Close()
{
    if (m_hFile != kNoSystemFile) {
        CloseHandle(HandleOf(m_hFile));
        m_hFile = kNoSystemFile;
    }
    m_strPath.clear();
}

int CDiskFile::Read(void* buffer, int count)
{
    // A negative count would become a huge length in the cast to DWORD below.
    if (m_hFile == kNoSystemFile || count < 0) {
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(HandleOf(m_hFile), buffer, static_cast<DWORD>(count), &got, nullptr)) {
        return -1;
    }
    // This may be less than was asked for; 0 means the end of the file.
    return static_cast<int>(got);
}

bool WriteToSystemFile(SystemFile file, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        // WriteFile takes a 32-bit length, so a larger count goes out in several pieces.
        const DWORD piece = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(HandleOf(file), bytes, piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

// Replaces whatever file has the path; a missing one is no error. The error text is set only on
// failure.
SystemFile CreatePrivateFile(const std::wstring& path, std::string& error)
{
    // A new file inherits the folder's access, which on Windows is the user's own profile's.
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = LastSystemErrorText();
        return kNoSystemFile;
    }
    // CREATE_NEW fails if the name was taken again after the deletion, so the handle is always
    // that of a newly made file.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastSystemErrorText();
        return kNoSystemFile;
    }
    return reinterpret_cast<SystemFile>(file);
}

void CloseSystemFile(SystemFile file)
{
    if (file != kNoSystemFile) {
        CloseHandle(HandleOf(file));
    }
}
