// What a dialog does by default, whatever the toolkit.
#include "app/dialog.h"

#include "resources/dialog_template.h"

bool CDialog::OnInitDialog()
{
    DoDataExchange();
    return true;
}

void CDialog::DoDataExchange()
{
}

void CDialog::OnCommand(int, unsigned)
{
}

void CDialog::OnOK()
{
    EndDialog(kIdOk);
}

void CDialog::OnCancel()
{
    EndDialog(kIdCancel);
}

bool CDialog::OnSysCommand(unsigned)
{
    return false;
}

void CDialog::OnDeviceChange(std::uint32_t, std::uintptr_t)
{
}
