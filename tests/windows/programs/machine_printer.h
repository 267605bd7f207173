#pragma once
// The machine's printer in the spooler, as the installer lists machines: driver "KOVALTA TRV-61KZ"
// on a USB port. Made for a test and deleted when the object goes.

#include <string>

class CMachinePrinter {
public:
    explicit CMachinePrinter(std::wstring name);
    ~CMachinePrinter();
    CMachinePrinter(const CMachinePrinter&) = delete;
    CMachinePrinter& operator=(const CMachinePrinter&) = delete;

    bool IsAdded() const { return m_bAdded; }

private:
    std::wstring m_strName;
    bool m_bAdded;
};
