#include "app/install_firmware_page.h"

#include "app/firmware_installer_sheet.h"
#include "updater/firmware_updater.h"

CInstallFirmwarePage::CInstallFirmwarePage(int templateId)
    : CFirmwareInstallerPage(templateId)
{
}

bool CInstallFirmwarePage::OnQueryCancel()
{
    return GetUpdater()->IsFinished() && CFirmwareInstallerPage::OnQueryCancel();
}

void CInstallFirmwarePage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    const bool finished = GetUpdater()->IsFinished();
    sheet->SetWizardButtons(finished ? kWizardNext : kWizardNone);
    sheet->EnableCancelButton(finished);
}
