// What a property sheet does by default, whatever the toolkit; showing the first page, its own
// start, is the toolkit's.
#include "app/property_sheet.h"

void CPropertySheet::OnTimer(unsigned)
{
}

bool CPropertySheet::OnSysCommand(unsigned)
{
    return false;
}

void CPropertySheet::OnDeviceChange(std::uint32_t, std::uintptr_t)
{
}
