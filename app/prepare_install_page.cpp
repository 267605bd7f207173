/*
 * Supplies just the template; the behaviour is inherited from CFirmwareInstallerPage.
 */
#include "app/prepare_install_page.h"

#include "resources/dialog_template.h"

CPrepareInstallPage::CPrepareInstallPage()
    : CFirmwareInstallerPage(kTemplatePreparePage)
{
}
