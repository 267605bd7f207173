#pragma once
// A file only this user can read, in a fresh directory of its own under the temporary directory
// (TMPDIR, else /tmp; on Windows the user's own, TMP or TEMP), for handing bytes to another
// program of the same user by path. The file and its directory are removed when the object goes.

#include <cstddef>
#include <string>

#include "platform/file.h"

class CPrivateTempFile {
public:
    CPrivateTempFile() = default;
    ~CPrivateTempFile();
    CPrivateTempFile(const CPrivateTempFile&) = delete;
    CPrivateTempFile& operator=(const CPrivateTempFile&) = delete;

    // Makes the directory (mode 0700, a name no one could have taken before: prefix and six
    // random characters) and in it the empty file of the name (mode 0600; on Windows both inherit
    // the user's temporary directory's access). False, leaving nothing behind, when either cannot
    // be had.
    bool Create(const std::string& prefix, const std::string& fileName);
    // Appends all the bytes; false on a write error.
    bool Write(const void* data, std::size_t count);
    // Closes the file, keeping it; false when its bytes could not all be stored.
    bool Close();
    // The file's full path; empty before Create.
    std::wstring GetPath() const;
    // Removes the file and its directory.
    void Remove();

private:
    SystemFile m_hFile = kNoSystemFile;
    std::string m_strDirectory;  // UTF-8 on Windows
    std::string m_strPath;
};
