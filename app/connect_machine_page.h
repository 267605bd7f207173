#pragma once
// Page 3: Next only while the machine answers. A machine whose access lock file cannot be opened
// never answers: that is told once, with the file and the cause.
#include "app/firmware_installer_page.h"
#include "platform/named_lock.h"

class CConnectMachinePage : public CFirmwareInstallerPage {
public:
    explicit CConnectMachinePage(int templateId);

    bool OnSetActive() override;
    void OnStatusTimer(std::uint32_t state, std::uint32_t changes) override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;

private:
    bool IsMachineAnswering() const;
    void TellAccessLockFault();

    bool m_bConnected;
    SLockFileFault m_toldFault;  // the fault last told; kNone once the lock file opens again
};
