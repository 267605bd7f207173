#pragma once
// Page 3: Next only while the machine answers.
#include "app/firmware_installer_page.h"

class CConnectMachinePage : public CFirmwareInstallerPage {
public:
    explicit CConnectMachinePage(int templateId);

    bool OnSetActive() override;
    void OnStatusTimer(std::uint32_t state, std::uint32_t changes) override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;

private:
    bool IsMachineAnswering() const;

    bool m_bConnected;
};
