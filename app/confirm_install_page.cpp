#include "app/confirm_install_page.h"

#include "app/firmware_installer_sheet.h"
#include "app/message_box.h"
#include "platform/text.h"
#include "protocol/remote_controller.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/firmware_updater.h"

CConfirmInstallPage::CConfirmInstallPage()
    : CFirmwareInstallerPage(kTemplateConfirmPage)
    , m_bConnected(false)
    , m_bUpToDate(false)
{
}

bool CConfirmInstallPage::OnSetActive()
{
    CFirmwareUpdater* updater = GetUpdater();
    m_bUpToDate = false;
    m_bConnected = updater->GetLastState() != kNoStatus;
    std::wstring current = L"----";
    if (m_bConnected) {
        CWaitCursor waitCursor;
        current = updater->GetCurrentVersion();
        if (current.empty()) {
            ShowMessageBox(LoadString(kStringVersionUnreadable), kMbOk);
            EndDialog(0);
        } else {
            m_bUpToDate = updater->IsUpToDate();
        }
    }
    const int textId = m_bUpToDate ? kStringConfirmUpToDate : kStringConfirmInstall;
    SetPageText(FormatText(LoadString(textId).c_str(), updater->GetModelName().c_str(), current.c_str()));
    RefreshWizardButtons();
    return true;
}

bool CConfirmInstallPage::OnQueryCancel()
{
    return m_bUpToDate || CFirmwareInstallerPage::OnQueryCancel();
}

void CConfirmInstallPage::OnStatusTimer(std::uint32_t, std::uint32_t)
{
    if (m_bUpToDate || GetUpdater()->GetLastState() != kNoStatus) {
        return;
    }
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
