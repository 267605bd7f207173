/*
 * Ties the page's buttons to the progress of the install flow.
 */
#include "app/install_firmware_page.h"

#include "app/firmware_installer_sheet.h"
#include "updater/install_flow.h"

CInstallFirmwarePage::CInstallFirmwarePage(int templateId)
    : CFirmwareInstallerPage(templateId)
{
}

bool CInstallFirmwarePage::OnQueryCancel()
{
    // Replaces the base class's question. The close box and Esc come here too, so disabling the
    // Cancel button alone would not hold the wizard open.
    return GetFlow()->IsEnded();
}

void CInstallFirmwarePage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    const CInstallFlow* flow = GetFlow();
    sheet->SetWizardButtons(flow->GetStep() == InstallStep::kImagesWritten ? kWizardNext : kWizardNone);
    sheet->EnableCancelButton(flow->IsEnded());
}
