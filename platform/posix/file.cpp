#include "platform/file.h"

#include <cerrno>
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
