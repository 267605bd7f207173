/*
 * Checks the machine's version when the page comes up and lets the outcome choose the text and the
 * buttons. OnSetActive sets the two flags; the button, cancel and timer handlers read them, so the
 * flags must be right before RefreshWizardButtons runs. A machine lost while the page shows ends
 * the wizard with result 0.
 */
#include "app/confirm_install_page.h"

#include "app/firmware_installer_sheet.h"
#include "app/message_box.h"
#include "app/wait_cursor.h"
#include "platform/text.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/firmware_updater.h"
#include "updater/install_flow.h"

CConfirmInstallPage::CConfirmInstallPage()
    : CFirmwareInstallerPage(kTemplateConfirmPage)
    , m_bConnected(false)
    , m_bUpToDate(false)
{
}

bool CConfirmInstallPage::OnSetActive()
{
    CInstallFlow* flow = GetFlow();
    // Cleared first: a machine that does not answer skips the check and would otherwise keep the
    // result of the last visit.
    m_bUpToDate = false;
    m_bConnected = flow->IsMachineAnswering();
    std::wstring current = L"----";
    if (m_bConnected) {
        CWaitCursor waitCursor;
        const SMachineCheck check = flow->Check();
        current = check.currentVersion;
        if (check.outcome == InstallOutcome::kVersionUnreadable) {
            ShowMessageBox(LoadString(kStringVersionUnreadable), kMbOk);
            EndDialog(0);
        }
        m_bUpToDate = check.outcome == InstallOutcome::kUpToDate;
    }
    const int textId = m_bUpToDate ? kStringConfirmUpToDate : kStringConfirmInstall;
    // The model name goes in first, then the current version, which stays "----" when nothing was
    // checked.
    SetPageText(FormatText(LoadString(textId).c_str(), GetUpdater()->GetModelName().c_str(), current.c_str()));
    RefreshWizardButtons();
    return true;
}

bool CConfirmInstallPage::OnQueryCancel()
{
    // With the machine up to date there is no install to give up, so the cancel question is
    // skipped.
    return m_bUpToDate || CFirmwareInstallerPage::OnQueryCancel();
}

void CConfirmInstallPage::OnStatusTimer()
{
    // Reached without the machine, nothing was checked; once checked, the flow ends the install it
    // announced when the machine goes.
    const CInstallFlow* flow = GetFlow();
    const bool lost = m_bConnected ? flow->IsEnded() && flow->GetResult().outcome == InstallOutcome::kDisconnected
                                   : !flow->IsMachineAnswering();
    if (!lost) {
        return;
    }
    // UpdateWizardButtons reads this in the refresh below and then offers Back alone.
    m_bConnected = false;
    ShowMessageBox(LoadString(kStringDisconnected), kMbOk);
    RefreshWizardButtons();
    EndDialog(0);
}

void CConfirmInstallPage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    if (!m_bConnected) {
        sheet->SetWizardButtons(kWizardBack);
    } else if (m_bUpToDate) {
        sheet->SetWizardButtons(kWizardFinish);
        sheet->CancelToClose();
    } else {
        sheet->SetWizardButtons(kWizardBack | kWizardNext);
    }
}
