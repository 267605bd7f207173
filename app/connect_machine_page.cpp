/*
 * Starts the connection when the page comes up, then follows the machine from poll to poll. The
 * members remember what was last shown or told, so a poll touches the buttons, the cause line and
 * the box when something changed and not every 300 ms. The lock file's fault is looked at from the
 * timer, not on activation.
 */
#include "app/connect_machine_page.h"

#include "app/firmware_installer_sheet.h"
#include "app/message_box.h"
#include "protocol/controller_service.h"
#include "resources/dialog_template.h"
#include "updater/failure_cause_text.h"
#include "updater/firmware_updater.h"
#include "updater/install_flow.h"
#include "updater/installer_lock.h"

CConnectMachinePage::CConnectMachinePage(int templateId)
    : CFirmwareInstallerPage(templateId)
    , m_bConnected(false)
    , m_shownCause(FailureCause::kNone)
{
}

bool CConnectMachinePage::OnSetActive()
{
    GetFlow()->Connect();
    m_bConnected = GetFlow()->IsMachineAnswering();
    // Done without comparing, since another page may have set the sheet's buttons last.
    RefreshWizardButtons();
    ShowFailureCause(m_bConnected);
    return true;
}

void CConnectMachinePage::OnStatusTimer()
{
    const bool connected = GetFlow()->IsMachineAnswering();
    if (connected != m_bConnected) {
        m_bConnected = connected;
        RefreshWizardButtons();
    }
    ShowFailureCause(connected);
    if (!connected) {
        TellAccessLockFault();
    }
}

void CConnectMachinePage::TellAccessLockFault()
{
    const SLockFileFault fault = GetUpdater()->GetAccessLockFault();
    // Path and error must both match. A fault that has cleared is stored as well, so the same
    // fault coming back later is told again.
    if (fault.path == m_toldFault.path && fault.error == m_toldFault.error) {
        return;
    }
    // Kept before the box, whose events run this timer again.
    m_toldFault = fault;
    if (fault.error != LockFileError::kNone) {
        ShowMessageBox(LockFileFaultText(fault), kMbOk);
    }
}

void CConnectMachinePage::ShowFailureCause(bool connected)
{
    // An answering machine counts as kNone without asking the service for a cause.
    const FailureCause cause = connected ? FailureCause::kNone : GetMachineFailureCause();
    if (cause != m_shownCause) {
        m_shownCause = cause;
        SetDlgItemText(kIdConnectCause, FailureCauseText(cause));
    }
}

void CConnectMachinePage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    sheet->SetWizardButtons(m_bConnected ? kWizardBack | kWizardNext : kWizardBack);
}
