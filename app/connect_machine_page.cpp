#include "app/connect_machine_page.h"

#include "app/firmware_installer_sheet.h"
#include "app/message_box.h"
#include "protocol/remote_controller.h"
#include "updater/firmware_updater.h"
#include "updater/installer_lock.h"

CConnectMachinePage::CConnectMachinePage(int templateId)
    : CFirmwareInstallerPage(templateId)
    , m_bConnected(false)
{
}

bool CConnectMachinePage::IsMachineAnswering() const
{
    return GetUpdater()->GetLastState() != kNoStatus;
}

bool CConnectMachinePage::OnSetActive()
{
    m_bConnected = IsMachineAnswering();
    RefreshWizardButtons();
    return true;
}

void CConnectMachinePage::OnStatusTimer(std::uint32_t, std::uint32_t)
{
    const bool connected = IsMachineAnswering();
    if (connected != m_bConnected) {
        m_bConnected = connected;
        RefreshWizardButtons();
    }
    if (!connected) {
        TellAccessLockFault();
    }
}

void CConnectMachinePage::TellAccessLockFault()
{
    const SLockFileFault fault = GetUpdater()->GetAccessLockFault();
    if (fault.path == m_toldFault.path && fault.error == m_toldFault.error) {
        return;
    }
    // Kept before the box, whose events run this timer again.
    m_toldFault = fault;
    if (fault.error != LockFileError::kNone) {
        ShowMessageBox(LockFileFaultText(fault), kMbOk);
    }
}

void CConnectMachinePage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    sheet->SetWizardButtons(m_bConnected ? kWizardBack | kWizardNext : kWizardBack);
}
