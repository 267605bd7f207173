#pragma once
// Page 6: the finish request when the machine is still in update mode, then the result of the
// final version check.
#include "app/firmware_installer_page.h"

class CEndInstallPage : public CFirmwareInstallerPage {
public:
    CEndInstallPage();

    bool OnInitDialog() override;
    bool OnQueryCancel() override;
    void OnStatusTimer() override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;

private:
    bool m_bDone;  // the install has ended and its result is shown
};
