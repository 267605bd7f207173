/*
 * Registers a printer driver entry and then a printer that uses it, and removes the printer again
 * on destruction. Whether the printer was added is kept in one flag, which also decides whether
 * the destructor deletes anything. The driver entry stays in the spooler.
 */
#include "tests/windows/programs/machine_printer.h"

#include "platform/win32/windows_api.h"
#include <winspool.h>

namespace {

constexpr const wchar_t* kDriverName = L"KOVALTA TRV-61KZ";

// The spooler asks for the driver's files by name only; the installer never loads them.
bool AddMachineDriver()
{
    // The spooler structures take pointers to non-const text, so the names are copied into local
    // strings that outlive the call.
    std::wstring name = kDriverName;
    std::wstring file = L"trv61kz-test-driver.dll";
    DRIVER_INFO_3W driver = {};
    driver.cVersion = 3;
    driver.pName = name.data();
    driver.pDriverPath = file.data();
    driver.pDataFile = file.data();
    driver.pConfigFile = file.data();
    return AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES) != FALSE;
}

} // namespace

CMachinePrinter::CMachinePrinter(std::wstring name) : m_strName(std::move(name)), m_bAdded(false)
{
    // The printer names this driver, so the driver has to be registered first; if that fails, the
    // object stays in the not-added state.
    if (!AddMachineDriver()) {
        return;
    }
    std::wstring driverName = kDriverName;
    std::wstring port = L"USB001";
    std::wstring processor = L"WinPrint";
    std::wstring dataType = L"RAW";
    PRINTER_INFO_2W printer = {};
    printer.pPrinterName = m_strName.data();
    printer.pPortName = port.data();
    printer.pDriverName = driverName.data();
    printer.pPrintProcessor = processor.data();
    printer.pDatatype = dataType.data();
    const HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
    if (added != nullptr) {
        // Closing the handle leaves the printer in the spooler; only DeletePrinter removes it.
        ClosePrinter(added);
        m_bAdded = true;
    }
}

CMachinePrinter::~CMachinePrinter()
{
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    // Without the flag, a printer of the same name that this object failed to add could be deleted
    // here. Deleting needs the full access asked for above.
    if (m_bAdded && OpenPrinterW(m_strName.data(), &printer, &access)) {
        DeletePrinter(printer);
        ClosePrinter(printer);
    }
}
