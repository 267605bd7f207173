/*
 * A wizard page stays an empty widget until the sheet calls Create, which builds its controls and
 * runs OnInitDialog. The item setters find their control by id and do nothing when it is absent or
 * of another kind, so one routine can serve pages with different controls.
 */
#include "app/qt/property_page.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

#include "app/qt/bitmap.h"
#include "app/qt/dialog_builder.h"
#include "resources/dialog_template.h"

CPropertyPage::CPropertyPage(int templateId)
    : m_nTemplateId(templateId)
    , m_pSheet(nullptr)
{
}

CPropertyPage::~CPropertyPage() = default;

void CPropertyPage::Create(CPropertySheet* sheet, const QFont& font)
{
    // Set before OnInitDialog so that the page can reach its sheet there; from here on IsCreated
    // is true.
    m_pSheet = sheet;
    CreateDialogControls(this, *FindDialogTemplate(m_nTemplateId, GetUserLanguage()), font);
    OnInitDialog();
}

bool CPropertyPage::HasDlgItem(int id) const
{
    return GetDlgItem(this, id) != nullptr;
}

void CPropertyPage::SetDlgItemText(int id, const std::wstring& text)
{
    ::SetDlgItemText(this, id, text);
}

std::wstring CPropertyPage::GetDlgItemText(int id) const
{
    return ::GetDlgItemText(this, id);
}

void CPropertyPage::SetDlgItemBitmap(int id, const CBitmap& bitmap)
{
    // A null bitmap leaves the present picture in place.
    if (auto* picture = GetDlgItemAs<QLabel>(this, id); picture != nullptr && !bitmap.IsNull()) {
        picture->setPixmap(QPixmap::fromImage(bitmap.GetBitmap()));
    }
}

void CPropertyPage::SetProgressRange(int id, int lower, int upper)
{
    if (auto* bar = GetDlgItemAs<QProgressBar>(this, id)) {
        bar->setRange(lower, upper);
    }
}

void CPropertyPage::SetProgressPos(int id, int position)
{
    // A position the bar already shows is skipped.
    if (auto* bar = GetDlgItemAs<QProgressBar>(this, id); bar != nullptr && bar->value() != position) {
        bar->setValue(position);
    }
}
