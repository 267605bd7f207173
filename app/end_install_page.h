#pragma once
// Page 6: the finish request when the machine is still in update mode, then the final version
// check and its result.
#include "app/firmware_installer_page.h"

class CEndInstallPage : public CFirmwareInstallerPage {
public:
    CEndInstallPage();

    bool OnInitDialog() override;
    bool OnQueryCancel() override;
    void OnStatusTimer(std::uint32_t state, std::uint32_t changes) override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;

private:
    void ShowMachineError();

    bool m_bUpToDate;
    bool m_bDone;
};
