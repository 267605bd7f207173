/*
 * Installs real queues in the Wine spooler for the transport tests and supplies the files and byte
 * sources their jobs need. A queue object adds driver and queue when built, may then map its port
 * to a command, and takes mapping and queue away in its destructor, guided by two flags that
 * record which steps took effect. The file helpers read back what a command wrote, polling where
 * the bytes may come late.
 */
#include "tests/windows/transport/test_printer.h"

#include "platform/win32/windows_api.h"

#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <process.h>
#include <thread>

#include "platform/text.h"

namespace {

constexpr const wchar_t* kSpoolerPortsKey = L"Software\\Wine\\Printing\\Spooler";

// Wine's own PostScript driver stands in for the machine's driver files: the queue is only ever
// given raw jobs.
bool InstallMachineDriver()
{
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = const_cast<wchar_t*>(kMachineDriver);
    driver.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
    driver.pDataFile = const_cast<wchar_t*>(L"generic.ppd");
    driver.pConfigFile = const_cast<wchar_t*>(L"wineps.drv");
    // A driver that is already there counts as success, so a test can build several queues.
    return AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES) ||
           GetLastError() == ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
}

} // namespace

CTestPrinter::CTestPrinter(std::wstring name, std::wstring port, const wchar_t* driverName)
    : m_strName(std::move(name)), m_strPort(std::move(port))
{
    if (!InstallMachineDriver()) {
        return;
    }
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = m_strName.data();
    printer.pPortName = m_strPort.data();
    printer.pDriverName = const_cast<wchar_t*>(driverName);
    printer.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
    printer.pDatatype = const_cast<wchar_t*>(L"RAW");
    const HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
    if (added) {
        // Only the handle goes here, the queue stays. A refused queue leaves m_bInstalled false,
        // so the destructor never deletes a queue of that name which this object did not add.
        ClosePrinter(added);
        m_bInstalled = true;
    }
}

CTestPrinter::~CTestPrinter()
{
    if (m_bMapped) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kSpoolerPortsKey, m_strPort.c_str());
    }
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (m_bInstalled && OpenPrinterW(m_strName.data(), &printer, &access)) {
        DeletePrinter(printer);
        ClosePrinter(printer);
    }
}

bool CTestPrinter::MapPortTo(const std::wstring& command)
{
    // The size is in bytes with the terminator: 4 characters take (4 + 1) * 2 = 10. The value is
    // named after the port, so queues on one port share one mapping.
    m_bMapped = RegSetKeyValueW(HKEY_CURRENT_USER, kSpoolerPortsKey, m_strPort.c_str(), REG_SZ, command.c_str(),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    return m_bMapped;
}

// Wine's EnumJobsW lists nothing, and Wine numbers the jobs of each queue from 1: a queue of a
// test sees few enough to ask after each.
int CTestPrinter::CountJobs() const
{
    constexpr DWORD kJobsAskedAfter = 16;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(m_strName.c_str()), &printer, nullptr)) {
        return -1;
    }
    int count = 0;
    BYTE job[4096];
    DWORD size = 0;
    for (DWORD id = 1; id <= kJobsAskedAfter; ++id) {
        count += GetJobW(printer, id, 1, job, sizeof job, &size) ? 1 : 0;
    }
    ClosePrinter(printer);
    return count;
}

STestFile TemporaryTestFile(const std::wstring& stem)
{
    const std::string name = WideToUtf8(stem) + "-" + std::to_string(_getpid()) + ".bin";
    return {L"Z:\\tmp\\" + Utf8ToWide(name), "/tmp/" + name};
}

Bytes ReadWholeFile(const std::wstring& windowsPath)
{
    std::ifstream file(std::filesystem::path(windowsPath), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes WaitForFileBytes(const std::wstring& windowsPath, std::size_t size)
{
    Bytes bytes;
    // On timeout the shorter bytes of the last read are returned, which the caller's comparison
    // must catch.
    for (int tries = 0; tries < 100 && (bytes = ReadWholeFile(windowsPath)).size() < size; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return bytes;
}

int CBytesSource::Read(void* buffer, int count)
{
    if (m_nOffset >= m_nFailAt) {
        return -1;
    }
    // With 100000 bytes, failAt 40000 and reads of 32768, the calls give 32768, 7232, then -1.
    // Without a failAt the data runs out first and further calls give 0.
    const std::size_t piece = std::min({static_cast<std::size_t>(count), m_bytes.size() - m_nOffset,
                                        m_nFailAt - m_nOffset});
    std::memcpy(buffer, m_bytes.data() + m_nOffset, piece);
    m_nOffset += piece;
    return static_cast<int>(piece);
}
