/*
 * Wraps a QComboBox for the dialogs; Attach must come first, since each method here goes straight
 * to the control.
 */
#include "app/qt/combo_box.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "app/qt/qt_text.h"

// The program's own changes tell the dialog nothing; only the user's choices do.

int CComboBox::GetCount() const
{
    return m_pControl->count();
}

int CComboBox::GetCurSel() const
{
    return m_pControl->currentIndex();
}

void CComboBox::SetCurSel(int index)
{
    const QSignalBlocker quiet(m_pControl);
    m_pControl->setCurrentIndex(index);
}

int CComboBox::AddString(const std::wstring& text)
{
    const QString entry = ToQString(text);
    int index = 0;
    // Stops at the first entry that sorts after the text, so equal entries keep the order they
    // came in: adding "Apple" to "apple", "Cherry" gives index 1.
    while (index < m_pControl->count() &&
           QString::compare(m_pControl->itemText(index), entry, Qt::CaseInsensitive) <= 0) {
        ++index;
    }
    return InsertString(index, text);
}

int CComboBox::InsertString(int index, const std::wstring& text)
{
    // Qt selects the first entry put into an empty list, which would otherwise emit
    // currentIndexChanged.
    const QSignalBlocker quiet(m_pControl);
    m_pControl->insertItem(index, ToQString(text));
    return index;
}

void CComboBox::ResetContent()
{
    const QSignalBlocker quiet(m_pControl);
    m_pControl->clear();
}

std::wstring CComboBox::GetLBText(int index) const
{
    return FromQString(m_pControl->itemText(index));
}

void CComboBox::EnableWindow(bool enable)
{
    m_pControl->setEnabled(enable);
}
