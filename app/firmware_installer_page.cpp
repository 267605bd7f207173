#include "app/firmware_installer_page.h"

#include <QApplication>
#include <QLabel>

#include "app/alpha_bitmap.h"
#include "app/dialog_builder.h"
#include "app/firmware_installer_sheet.h"
#include "app/message_box.h"
#include "platform/text.h"
#include "resources/string_table.h"

unsigned CFirmwareInstallerPage::s_nCancelPromptId = 0;
unsigned CFirmwareInstallerPage::s_nLogoCtrlId = 0;
unsigned CFirmwareInstallerPage::s_nPageNumberCtrlId = 0;

CFirmwareInstallerPage::CFirmwareInstallerPage(int templateId)
    : m_nTemplateId(templateId)
    , m_pSheet(nullptr)
{
}

void CFirmwareInstallerPage::Create(CFirmwareInstallerSheet* sheet, const QFont& font)
{
    m_pSheet = sheet;
    CreateDialogControls(this, *FindDialogTemplate(m_nTemplateId, GetUserLanguage()), font);
    OnInitDialog();
}

bool CFirmwareInstallerPage::OnInitDialog()
{
    if (s_nPageNumberCtrlId != 0 && m_pSheet != nullptr) {
        SetDlgItemText(this, static_cast<int>(s_nPageNumberCtrlId),
                       FormatText(L"%d/%d", m_pSheet->GetActiveIndex() + 1, m_pSheet->GetPageCount()));
    }
    if (auto* logo = GetDlgItemAs<QLabel>(this, static_cast<int>(s_nLogoCtrlId))) {
        logo->setPixmap(QPixmap::fromImage(GetProgramLogo().GetBitmap()));
    }
    return true;
}

bool CFirmwareInstallerPage::OnSetActive()
{
    RefreshWizardButtons();
    return true;
}

bool CFirmwareInstallerPage::OnQueryCancel()
{
    if (s_nCancelPromptId == 0) {
        return true;
    }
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
    if (index != 0 && index + 1 >= sheet->GetPageCount()) {
        sheet->SetWizardButtons(kWizardFinish);
        sheet->CancelToClose();
    } else {
        sheet->SetWizardButtons(index == 0 ? kWizardNext : kWizardBack | kWizardNext);
    }
}

CFirmwareUpdater* CFirmwareInstallerPage::GetUpdater() const
{
    return m_pSheet != nullptr ? m_pSheet->m_pUpdater : nullptr;
}

CInstallFlow* CFirmwareInstallerPage::GetFlow() const
{
    return m_pSheet != nullptr ? m_pSheet->m_pFlow : nullptr;
}

void CFirmwareInstallerPage::RefreshWizardButtons()
{
    if (m_pSheet != nullptr) {
        UpdateWizardButtons(m_pSheet);
    }
}

void CFirmwareInstallerPage::CancelToClose()
{
    m_pSheet->CancelToClose();
}

void CFirmwareInstallerPage::EndDialog(int result)
{
    m_pSheet->EndModalLoop(result);
}

void CFirmwareInstallerPage::SetPageText(const std::wstring& text)
{
    SetDlgItemText(this, kIdPageText, text);
}

CWaitCursor::CWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor()
{
    QApplication::restoreOverrideCursor();
}
