/*
 * Works a page's controls by dialog item id through the page's window. Both pointers start null:
 * the sheet's DoModal sets m_pSheet, and the page's dialog procedure sets m_hWnd at WM_INITDIALOG
 * and clears it at WM_NCDESTROY.
 */
#include "app/win32/property_page.h"

#include "app/win32/bitmap.h"
#include "app/win32/window_support.h"
#include "app/win32/windows_ui_api.h"

CPropertyPage::CPropertyPage(int templateId)
    : m_nTemplateId(templateId)
    , m_hWnd(nullptr)
    , m_pSheet(nullptr)
{
}

CPropertyPage::~CPropertyPage() = default;

CPropertySheet* CPropertyPage::GetParentSheet() const
{
    // m_pSheet is set before the window exists and stays set after it goes, so the window handle
    // decides.
    return m_hWnd != nullptr ? m_pSheet : nullptr;
}

bool CPropertyPage::HasDlgItem(int id) const
{
    return GetDlgItem(m_hWnd, id) != nullptr;
}

void CPropertyPage::SetDlgItemText(int id, const std::wstring& text)
{
    SetTracedItemText(m_hWnd, id, text);
}

std::wstring CPropertyPage::GetDlgItemText(int id) const
{
    return ReadItemText(m_hWnd, id);
}

void CPropertyPage::SetDlgItemBitmap(int id, const CBitmap& bitmap)
{
    SendDlgItemMessageW(m_hWnd, id, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.GetSafeHandle()));
}

void CPropertyPage::SetProgressRange(int id, int lower, int upper)
{
    // PBM_SETRANGE32 takes full 32-bit limits; PBM_SETRANGE would pack both into 16 bits each.
    SendDlgItemMessageW(m_hWnd, id, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void CPropertyPage::SetProgressPos(int id, int position)
{
    if (SendDlgItemMessageW(m_hWnd, id, PBM_GETPOS, 0, 0) != position) {
        SendDlgItemMessageW(m_hWnd, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
}
