/*
 * Writing fails at once without a file handle, and destruction cleans up through Remove.
 */
#include "platform/private_temp_file.h"

#include "platform/text.h"

CPrivateTempFile::~CPrivateTempFile()
{
    Remove();
}

bool CPrivateTempFile::Write(const void* data, std::size_t count)
{
    return m_hFile != kNoSystemFile && WriteToSystemFile(m_hFile, data, count);
}

std::wstring CPrivateTempFile::GetPath() const
{
    return Utf8ToWide(m_strPath);
}
