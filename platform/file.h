#pragma once
// The small file layer the ports stream from: a source is read in pieces from its current
// position, and may have a path (a file on disk) or none (a file in memory).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An open file of the system: a descriptor on POSIX systems, a HANDLE on Windows.
using SystemFile = std::intptr_t;
inline constexpr SystemFile kNoSystemFile = -1;

// Writes all the bytes to the open file, in as many writes as it takes; false on a write error.
bool WriteToSystemFile(SystemFile file, const void* data, std::size_t count);
// A new file for writing that only this user may read: what was at the path before (a file, or a
// link, which is not followed) is removed first. kNoSystemFile on failure, with the system's
// error text in error.
SystemFile CreatePrivateFile(const std::wstring& path, std::string& error);
void CloseSystemFile(SystemFile file);

class CFile {
public:
    virtual ~CFile() = default;

    // Reads at most count bytes at the current position and moves past them. The count read,
    // 0 at the end, -1 on a read error (so an unreadable source is never taken for a short one).
    virtual int Read(void* buffer, int count) = 0;

    // The full path of the file; empty for a file without one.
    virtual std::wstring GetFilePath() const = 0;
};

// A file on disk, opened for reading. Paths are UTF-8 on POSIX systems' disks.
class CDiskFile final : public CFile {
public:
    CDiskFile() = default;
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    bool Open(const std::wstring& path);
    void Close();

    int Read(void* buffer, int count) override;
    std::wstring GetFilePath() const override;

private:
    SystemFile m_hFile = kNoSystemFile;
    std::wstring m_strPath;
};

// A file in memory that grows in steps of the growth size as it is written.
class CMemFile final : public CFile {
public:
    explicit CMemFile(std::size_t growBytes = 1024);

    // Writes at the current position, growing the file as needed. False, with nothing written,
    // when the memory cannot be had.
    bool Write(const void* data, std::size_t count);
    void SeekToBegin();
    std::size_t GetLength() const;
    // The memory reserved so far: always a multiple of the growth size.
    std::size_t GetBufferSize() const;

    int Read(void* buffer, int count) override;
    std::wstring GetFilePath() const override;

private:
    bool Reserve(std::size_t size);

    std::size_t m_nGrowBytes;
    std::unique_ptr<std::byte[]> m_pBuffer;
    std::size_t m_nBufferSize = 0;
    std::size_t m_nFileSize = 0;
    std::size_t m_nPosition = 0;
};
