#include "app/end_install_page.h"

#include "app/firmware_installer_sheet.h"
#include "app/message_box.h"
#include "platform/text.h"
#include "protocol/remote_controller.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/firmware_updater.h"

CEndInstallPage::CEndInstallPage()
    : CFirmwareInstallerPage(kTemplateEndPage)
    , m_bUpToDate(false)
    , m_bDone(false)
{
}

bool CEndInstallPage::OnInitDialog()
{
    CFirmwareInstallerPage::OnInitDialog();
    m_bUpToDate = false;
    m_bDone = false;
    CFirmwareUpdater* updater = GetUpdater();
    const std::uint32_t state = updater->GetLastState();
    if (state == kNoStatus || StateMode(state) != kModeUpdate) {
        SetPageText(L"");
    } else {
        SetPageText(LoadString(kStringCheckingVersion));
        updater->ContinueUpdate(0);
    }
    return true;
}

bool CEndInstallPage::OnQueryCancel()
{
    return m_bDone || CFirmwareInstallerPage::OnQueryCancel();
}

void CEndInstallPage::OnStatusTimer(std::uint32_t, std::uint32_t)
{
    CFirmwareUpdater* updater = GetUpdater();
    if (m_bDone || updater->IsWaiting()) {
        return;
    }
    if (updater->GetLastState() == kNoStatus) {
        ShowMessageBox(LoadString(kStringDisconnected), kMbOk);
        EndDialog(0);
        return;
    }
    m_bUpToDate = updater->IsUpToDate();
    m_bDone = true;
    if (m_bUpToDate) {
        SetPageText(FormatText(LoadString(kStringInstallCompleted).c_str(), updater->GetCurrentVersion().c_str()));
    } else {
        SetPageText(LoadString(kStringInstallFailed));
    }
    RefreshWizardButtons();
    ShowMachineError();
}

void CEndInstallPage::ShowMachineError()
{
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    if (GetUpdater()->GetErrorCode(first, second) && first != 0) {
        ShowMessageBox(FormatText(LoadString(kStringMachineError).c_str(), unsigned{first}, unsigned{second}), kMbOk);
        EndDialog(0);
    }
}

void CEndInstallPage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    if (!m_bDone) {
        sheet->SetWizardButtons(kWizardNone);
        return;
    }
    sheet->SetWizardButtons(kWizardFinish);
    sheet->CancelToClose();
}
