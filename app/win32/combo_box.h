#pragma once
// A drop-down list of a dialog (a combo box control), empty until its dialog binds it to a control.
// Only the user's choices notify the dialog (CBN_SELCHANGE); the program's calls never do.
#include <string>

#include "app/win32/window_handles.h"

class CComboBox {
public:
    int GetCount() const;
    // -1 for none.
    int GetCurSel() const;
    void SetCurSel(int index);
    // Sorted insertion by the control's own sort (CBS_SORT, case-insensitive); the entry's index.
    int AddString(const std::wstring& text);
    // At the index, unsorted.
    int InsertString(int index, const std::wstring& text);
    void ResetContent();
    std::wstring GetLBText(int index) const;
    void EnableWindow(bool enable);

    // The control the object drives from now on.
    void Attach(HWND control) { m_hWnd = control; }
    HWND GetSafeHwnd() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};
