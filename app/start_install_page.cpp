/*
 * Fills the first wizard page with a text built from the updater's install version and model name,
 * and sets Next as its wizard button.
 */
#include "app/start_install_page.h"

#include "app/firmware_installer_sheet.h"
#include "platform/text.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/firmware_updater.h"

CStartInstallPage::CStartInstallPage()
    : CFirmwareInstallerPage(kTemplateStartPage)
{
}

bool CStartInstallPage::OnInitDialog()
{
    CFirmwareInstallerPage::OnInitDialog();
    CFirmwareUpdater* updater = GetUpdater();
    // The arguments must keep the order of the placeholders in the string resource: version, then
    // model.
    SetPageText(FormatText(LoadString(kStringStartPage).c_str(), updater->GetInstallVersion().c_str(),
                           updater->GetModelName().c_str()));
    return true;
}

void CStartInstallPage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    sheet->SetWizardButtons(kWizardNext);
}
