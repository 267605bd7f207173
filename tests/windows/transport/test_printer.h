#pragma once
// Printer queues a test installs in the Wine prefix's spooler, with the port mapped the way Wine
// maps it (HKCU\Software\Wine\Printing\Spooler: a file, or "|command" for a Unix shell command that
// gets the job's bytes on its input). Queue, mapping and driver go again when the object ends.

#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/bytes.h"

inline constexpr const wchar_t* kMachineDriver = L"KOVALTA TRV-61KZ";

class CTestPrinter {
public:
    // A queue of the machine's driver (or of driverName, which names the same installed driver
    // when it differs only in case) on the port. IsInstalled tells whether the spooler took it.
    CTestPrinter(std::wstring name, std::wstring port, const wchar_t* driverName = kMachineDriver);
    ~CTestPrinter();
    CTestPrinter(const CTestPrinter&) = delete;
    CTestPrinter& operator=(const CTestPrinter&) = delete;

    bool IsInstalled() const { return m_bInstalled; }
    const std::wstring& Name() const { return m_strName; }

    // Maps the port to the command; the mapping is removed with the queue.
    bool MapPortTo(const std::wstring& command);
    // The number of jobs in the queue among the first ones it numbered.
    int CountJobs() const;

private:
    std::wstring m_strName;
    std::wstring m_strPort;
    bool m_bInstalled = false;
    bool m_bMapped = false;
};

// A file in /tmp, by its Windows name (on Wine's drive Z:, the Unix root) and its Unix name.
struct STestFile {
    std::wstring windowsPath;
    std::string unixPath;
};
// A file name of the stem unique to this process; the caller removes the file.
STestFile TemporaryTestFile(const std::wstring& stem);
// What the file holds now; empty when it cannot be read.
Bytes ReadWholeFile(const std::wstring& windowsPath);
// Waits up to five seconds until the file holds size bytes; its bytes then.
Bytes WaitForFileBytes(const std::wstring& windowsPath, std::size_t size);

// Bytes read from memory, in pieces as a file would give them; a source that fails after offset
// reports -1 from there on.
class CBytesSource final : public CFile {
public:
    explicit CBytesSource(Bytes bytes, std::size_t failAt = SIZE_MAX) : m_bytes(std::move(bytes)), m_nFailAt(failAt) {}
    int Read(void* buffer, int count) override;
    std::wstring GetFilePath() const override { return {}; }

private:
    Bytes m_bytes;
    std::size_t m_nFailAt;
    std::size_t m_nOffset = 0;
};
