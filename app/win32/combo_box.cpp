/*
 * Drives a combo box control by window messages. The control holds the entries and the selection;
 * the object keeps only its handle. Until one is attached, calls do nothing or report none.
 */
#include "app/win32/combo_box.h"

#include "app/win32/windows_ui_api.h"

namespace {

// CB_ERR (-1) for an unbound object.
LRESULT SendToControl(HWND control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return control != nullptr ? SendMessageW(control, message, wParam, lParam) : CB_ERR;
}

} // namespace

int CComboBox::GetCount() const
{
    const LRESULT count = SendToControl(m_hWnd, CB_GETCOUNT);
    // An unbound object or a failed call counts as an empty list.
    return count == CB_ERR ? 0 : static_cast<int>(count);
}

int CComboBox::GetCurSel() const
{
    return static_cast<int>(SendToControl(m_hWnd, CB_GETCURSEL));
}

void CComboBox::SetCurSel(int index)
{
    // An index of -1 clears the selection.
    SendToControl(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index));
}

int CComboBox::AddString(const std::wstring& text)
{
    return static_cast<int>(SendToControl(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int CComboBox::InsertString(int index, const std::wstring& text)
{
    return static_cast<int>(
        SendToControl(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str())));
}

void CComboBox::ResetContent()
{
    SendToControl(m_hWnd, CB_RESETCONTENT);
}

std::wstring CComboBox::GetLBText(int index) const
{
    const LRESULT length = SendToControl(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length == CB_ERR) {
        return {};
    }
    // The length leaves out the terminating null, which CB_GETLBTEXT writes too: "USB" gives 3, so
    // the buffer has 4 characters and is cut back to the 3 copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendToControl(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    // The length asked for first may exceed the real one, so the copied count decides.
    text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
    return text;
}

void CComboBox::EnableWindow(bool enable)
{
    if (m_hWnd != nullptr) {
        ::EnableWindow(m_hWnd, enable);
    }
}
