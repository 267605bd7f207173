#pragma once
// Page 5: no way out while the machine takes its images, but the error and lost-machine paths,
// which end the wizard themselves.
#include "app/firmware_installer_page.h"

class CInstallFirmwarePage : public CFirmwareInstallerPage {
public:
    explicit CInstallFirmwarePage(int templateId);

    bool OnQueryCancel() override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;
};
