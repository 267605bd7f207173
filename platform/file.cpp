/*
 * Keeps a memory file's bytes in one buffer with a single position shared by Write and Read, so
 * written data is read back after SeekToBegin. The position never passes the file size, nor the
 * file size the buffer size; the subtraction in Read relies on this.
 */
#include "platform/file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

CDiskFile::~CDiskFile()
{
    Close();
}

std::wstring CDiskFile::GetFilePath() const
{
    return m_strPath;
}

// At least 1, because Reserve divides by it.
CMemFile::CMemFile(std::size_t growBytes) : m_nGrowBytes(std::max<std::size_t>(growBytes, 1))
{
}

bool CMemFile::Reserve(std::size_t size)
{
    if (size <= m_nBufferSize) {
        return true;
    }
    // Rounds up to whole steps: with a growth size of 1024, 1025 bytes take 2 steps, 2048 bytes.
    const std::size_t steps = (size + m_nGrowBytes - 1) / m_nGrowBytes;
    const std::size_t newSize = steps * m_nGrowBytes;
    // The old buffer stays in place until the copy is done, so a failed allocation leaves the file
    // unchanged.
    std::unique_ptr<std::byte[]> grown(new (std::nothrow) std::byte[newSize]);
    if (!grown) {
        return false;
    }
    if (m_nFileSize > 0) {
        std::memcpy(grown.get(), m_pBuffer.get(), m_nFileSize);
    }
    m_pBuffer = std::move(grown);
    m_nBufferSize = newSize;
    return true;
}

bool CMemFile::Write(const void* data, std::size_t count)
{
    if (count > SIZE_MAX - m_nPosition || !Reserve(m_nPosition + count)) {
        return false;
    }
    if (count > 0) {
        std::memcpy(m_pBuffer.get() + m_nPosition, data, count);
    }
    m_nPosition += count;
    // Overwriting after a seek keeps the length; only writing past the old end extends it.
    m_nFileSize = std::max(m_nFileSize, m_nPosition);
    return true;
}

void CMemFile::SeekToBegin()
{
    m_nPosition = 0;
}

std::size_t CMemFile::GetLength() const
{
    return m_nFileSize;
}

std::size_t CMemFile::GetBufferSize() const
{
    return m_nBufferSize;
}

int CMemFile::Read(void* buffer, int count)
{
    if (count < 0) {
        return -1;
    }
    const std::size_t wanted = std::min(static_cast<std::size_t>(count), m_nFileSize - m_nPosition);
    if (wanted > 0) {
        std::memcpy(buffer, m_pBuffer.get() + m_nPosition, wanted);
    }
    m_nPosition += wanted;
    return static_cast<int>(wanted);
}

std::wstring CMemFile::GetFilePath() const
{
    return {};
}
