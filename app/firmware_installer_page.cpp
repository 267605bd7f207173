/*
 * Gives the wizard pages their shared behaviour and their way to the sheet. Building a page fills
 * in the number and the logo, activating it refreshes the buttons, and RefreshWizardButtons calls
 * the virtual UpdateWizardButtons, where a derived page can state its own. The updater and the
 * flow are reached through the sheet's pointers; a page owns neither.
 */
#include "app/firmware_installer_page.h"

#include "app/alpha_bitmap.h"
#include "app/firmware_installer_sheet.h"
#include "app/message_box.h"
#include "platform/text.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

unsigned CFirmwareInstallerPage::s_nCancelPromptId = 0;
unsigned CFirmwareInstallerPage::s_nLogoCtrlId = 0;
unsigned CFirmwareInstallerPage::s_nPageNumberCtrlId = 0;

CFirmwareInstallerPage::CFirmwareInstallerPage(int templateId)
    : CPropertyPage(templateId)
{
}

bool CFirmwareInstallerPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    const CFirmwareInstallerSheet* sheet = GetSheet();
    if (s_nPageNumberCtrlId != 0 && sheet != nullptr) {
        // The index counts from 0, so index 2 of 6 pages shows "3/6". A page is built when first
        // shown, so the active index is its own.
        SetDlgItemText(static_cast<int>(s_nPageNumberCtrlId),
                       FormatText(L"%d/%d", sheet->GetActiveIndex() + 1, sheet->GetPageCount()));
    }
    // A page whose template has no logo control is passed over.
    if (s_nLogoCtrlId != 0 && HasDlgItem(static_cast<int>(s_nLogoCtrlId))) {
        SetDlgItemBitmap(static_cast<int>(s_nLogoCtrlId), GetProgramLogo());
    }
    return true;
}

bool CFirmwareInstallerPage::OnSetActive()
{
    RefreshWizardButtons();
    return CPropertyPage::OnSetActive();
}

bool CFirmwareInstallerPage::OnQueryCancel()
{
    if (s_nCancelPromptId == 0) {
        return true;
    }
    // No is the default button, so pressing Enter keeps the wizard open.
    const int answer = ShowMessageBox(LoadString(static_cast<int>(s_nCancelPromptId)),
                                      kMbYesNo | kMbDefaultButton2 | kMbIconInformation);
    return answer == kResultYes;
}

void CFirmwareInstallerPage::OnStatusTimer()
{
}

void CFirmwareInstallerPage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    const int index = sheet->GetActiveIndex();
    // With 6 pages, index 5 gets Finish (5 + 1 >= 6), index 0 gets Next alone and those between
    // get Back and Next.
    if (index != 0 && index + 1 >= sheet->GetPageCount()) {
        sheet->SetWizardButtons(kWizardFinish);
        sheet->CancelToClose();
    } else {
        sheet->SetWizardButtons(index == 0 ? kWizardNext : kWizardBack | kWizardNext);
    }
}

CFirmwareInstallerSheet* CFirmwareInstallerPage::GetSheet() const
{
    // Gives null for a parent sheet of another class as well as for a missing one.
    return dynamic_cast<CFirmwareInstallerSheet*>(GetParentSheet());
}

CFirmwareUpdater* CFirmwareInstallerPage::GetUpdater() const
{
    const CFirmwareInstallerSheet* sheet = GetSheet();
    return sheet != nullptr ? sheet->m_pUpdater : nullptr;
}

CInstallFlow* CFirmwareInstallerPage::GetFlow() const
{
    const CFirmwareInstallerSheet* sheet = GetSheet();
    return sheet != nullptr ? sheet->m_pFlow : nullptr;
}

void CFirmwareInstallerPage::RefreshWizardButtons()
{
    // Does nothing while the page has no sheet, so it can be called early.
    if (CFirmwareInstallerSheet* sheet = GetSheet()) {
        UpdateWizardButtons(sheet);
    }
}

void CFirmwareInstallerPage::CancelToClose()
{
    GetSheet()->CancelToClose();
}

// Ends the sheet's modal loop, and with it the whole wizard, not just this page. The page must
// already be in its sheet, which is not tested here.
void CFirmwareInstallerPage::EndDialog(int result)
{
    GetSheet()->EndModalLoop(result);
}

void CFirmwareInstallerPage::SetPageText(const std::wstring& text)
{
    SetDlgItemText(kIdPageText, text);
}
