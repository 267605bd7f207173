/*
 * Creates a file for writing inside a new directory of its own. Close ends the writing but leaves
 * the file at its path; Remove deletes both file and directory, and also clears up after a failed
 * Create or before a repeated one.
 */
#include "platform/private_temp_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"

namespace {

constexpr mode_t kFileMode = 0600;

std::string TemporaryDirectory()
{
    const std::string directory = ReadEnvironmentVariable("TMPDIR");
    // A relative TMPDIR is passed over, since its meaning would change with the working directory.
    return !directory.empty() && directory.front() == '/' ? directory : "/tmp";
}

} // namespace

bool CPrivateTempFile::Create(const std::string& prefix, const std::string& fileName)
{
    Remove();
    std::string pattern = TemporaryDirectory() + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the directory with mode 0700, so
    // pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) {
        return false;
    }
    m_strDirectory = pattern;
    m_strPath = m_strDirectory + "/" + fileName;
    const int fd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        m_hFile = fd;
    }
    // The umask may have taken bits away; the mode is set whatever it is.
    if (fd < 0 || ::fchmod(fd, kFileMode) != 0) {
        Remove();
        return false;
    }
    return true;
}

bool CPrivateTempFile::Close()
{
    if (m_hFile == kNoSystemFile) {
        return false;
    }
    // close can report a write error that was delayed until now. The handle is forgotten either
    // way, so a second Close returns false.
    const bool closed = ::close(static_cast<int>(m_hFile)) == 0;
    m_hFile = kNoSystemFile;
    return closed;
}

void CPrivateTempFile::Remove()
{
    if (m_hFile != kNoSystemFile) {
        ::close(static_cast<int>(m_hFile));
        m_hFile = kNoSystemFile;
    }
    // The file goes first, because rmdir removes only an empty directory.
    if (!m_strPath.empty()) {
        ::unlink(m_strPath.c_str());
        m_strPath.clear();
    }
    if (!m_strDirectory.empty()) {
        ::rmdir(m_strDirectory.c_str());
        m_strDirectory.clear();
    }
}
