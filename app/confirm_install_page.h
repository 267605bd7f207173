#pragma once
// Page 4: the machine's current version, and whether the firmware will be upgraded.
#include "app/firmware_installer_page.h"

class CConfirmInstallPage : public CFirmwareInstallerPage {
public:
    CConfirmInstallPage();

    // Checks the versions again on every activation.
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    void OnStatusTimer() override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;

private:
    bool m_bConnected;
    bool m_bUpToDate;
};
