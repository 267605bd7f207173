#pragma once
// Page 3: Next only while the machine answers. While it does not, the line under the page's text
// tells why the machine cannot be reached and what to do. A machine whose access lock file cannot
// be opened never answers: that is told once, with the file and the cause.
#include "app/firmware_installer_page.h"
#include "platform/named_lock.h"
#include "protocol/failure_cause.h"

class CConnectMachinePage : public CFirmwareInstallerPage {
public:
    explicit CConnectMachinePage(int templateId);

    bool OnSetActive() override;
    void OnStatusTimer() override;
    void UpdateWizardButtons(CFirmwareInstallerSheet* sheet) override;

private:
    void TellAccessLockFault();
    void ShowFailureCause(bool connected);

    bool m_bConnected;
    SLockFileFault m_toldFault;  // the fault last told; kNone once the lock file opens again
    FailureCause m_shownCause;
};
