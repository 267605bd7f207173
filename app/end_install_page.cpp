/*
 * Asks the flow to finish when the page is built, then waits for it to end and shows the result.
 * OnStatusTimer turns m_bDone true once; until then the wizard offers neither Back, Next nor
 * Finish and Cancel asks its question, afterwards there is Finish and closing asks nothing.
 */
#include "app/end_install_page.h"

#include "app/firmware_installer_sheet.h"
#include "app/install_failed_message.h"
#include "app/message_box.h"
#include "platform/text.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/install_flow.h"

CEndInstallPage::CEndInstallPage()
    : CFirmwareInstallerPage(kTemplateEndPage)
    , m_bDone(false)
{
}

bool CEndInstallPage::OnInitDialog()
{
    CFirmwareInstallerPage::OnInitDialog();
    m_bDone = false;
    // Without the finish request (the machine already left update mode) the first poll checks.
    SetPageText(GetFlow()->Finish() ? LoadString(kStringCheckingVersion) : std::wstring());
    return true;
}

bool CEndInstallPage::OnQueryCancel()
{
    return m_bDone || CFirmwareInstallerPage::OnQueryCancel();
}

void CEndInstallPage::OnStatusTimer()
{
    const CInstallFlow* flow = GetFlow();
    if (m_bDone || !flow->IsEnded()) {
        return;
    }
    const SInstallResult& result = flow->GetResult();
    if (result.outcome == InstallOutcome::kDisconnected) {
        ShowMessageBox(LoadString(kStringDisconnected), kMbOk);
        // A lost machine has no version result to show: m_bDone stays false and the wizard ends
        // with 0.
        EndDialog(0);
        return;
    }
    // Set ahead of RefreshWizardButtons, which picks Finish from it. It also makes later polls
    // return at once, so the result and its box appear a single time.
    m_bDone = true;
    // The final check's versions; the machine's error numbers, if any, follow in a box.
    if (result.upToDate) {
        SetPageText(FormatText(LoadString(kStringInstallCompleted).c_str(), result.currentVersion.c_str()));
    } else {
        SetPageText(InstallFailedMessage(result));
    }
    RefreshWizardButtons();
    // A first number of 0 means there is no machine error to show; the second is printed with it
    // but not tested.
    if (result.errorNumbers[0] != 0) {
        ShowMessageBox(FormatText(LoadString(kStringMachineError).c_str(), unsigned{result.errorNumbers[0]},
                                  unsigned{result.errorNumbers[1]}),
                       kMbOk);
        // After the error box the wizard closes by itself; without error numbers it stays open on
        // the result.
        EndDialog(0);
    }
}

void CEndInstallPage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    // The install page leaves it disabled.
    sheet->EnableCancelButton(true);
    if (!m_bDone) {
        sheet->SetWizardButtons(kWizardNone);
        return;
    }
    sheet->SetWizardButtons(kWizardFinish);
    sheet->CancelToClose();
}
