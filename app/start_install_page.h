#pragma once
// Page 1: what the program will install, and the request to switch the machine off.
#include "app/firmware_installer_page.h"

class CStartInstallPage : public CFirmwareInstallerPage {
public:
    CStartInstallPage();

    bool OnInitDialog() override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;
};
