/*
 * Wraps POSIX descriptors for reading an existing file and for writing a new private one.
 * CDiskFile keeps its own descriptor between Open and Close, while the free functions pass a bare
 * SystemFile that the caller hands to CloseSystemFile. Reads and writes interrupted by a signal
 * are repeated.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/text.h"

bool CDiskFile::Open(const std::wstring& path)
{
    Close();
    m_hFile = ::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_hFile < 0) {
        return false;
    }
    m_strPath = path;
    return true;
}

void CDiskFile::Close()
{
    if (m_hFile != kNoSystemFile) {
        ::close(static_cast<int>(m_hFile));
        m_hFile = kNoSystemFile;
    }
    m_strPath.clear();
}

int CDiskFile::Read(void* buffer, int count)
{
    // A count below zero would turn into a huge size_t in the call below.
    if (m_hFile == kNoSystemFile || count < 0) {
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(static_cast<int>(m_hFile), buffer, static_cast<std::size_t>(count));
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

bool WriteToSystemFile(SystemFile file, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        // write may take only part of the data: if it takes 4 of 10 bytes, the next round starts 4
        // bytes further on with 6 left.
        const ssize_t written = ::write(static_cast<int>(file), bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

SystemFile CreatePrivateFile(const std::wstring& path, std::string& error)
{
    const std::string name = WideToUtf8(path);
    // The old file is unlinked rather than truncated, so its mode, owner and other hard links play
    // no part; O_EXCL below then fails if the name has come back in the meantime.
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        error = std::strerror(errno);
        return kNoSystemFile;
    }
    const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        error = std::strerror(errno);
        return kNoSystemFile;
    }
    return file;
}

void CloseSystemFile(SystemFile file)
{
    if (file != kNoSystemFile) {
        ::close(static_cast<int>(file));
    }
}
