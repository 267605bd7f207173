#pragma once
// Page 5: no way out while the install runs, also once the images are written (only the end page's
// finish request takes the machine out of update mode); Next once they are. An install that failed
// and leaves the page open can be left with Cancel, without a question. The lost machine and its
// error phase end the wizard themselves.
#include "app/firmware_installer_page.h"

class CInstallFirmwarePage : public CFirmwareInstallerPage {
public:
    explicit CInstallFirmwarePage(int templateId);

    bool OnQueryCancel() override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;
};
