#pragma once
// One page of a property sheet, from one of the program's dialog templates. The sheet creates its
// window the first time the page shows.
#include <string>

#include "app/win32/window_handles.h"

class CBitmap;
class CPropertySheet;

class CPropertyPage {
public:
    explicit CPropertyPage(int templateId);
    virtual ~CPropertyPage();
    CPropertyPage(const CPropertyPage&) = delete;
    CPropertyPage& operator=(const CPropertyPage&) = delete;

    int GetTemplateId() const { return m_nTemplateId; }
    bool IsCreated() const { return m_hWnd != nullptr; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Once, when the page first shows; base: true.
    virtual bool OnInitDialog();
    // Every time it comes to the front; base: true (false keeps it from showing).
    virtual bool OnSetActive();
    // Cancel, Esc or the close box while it shows; base: true (false keeps the wizard open).
    virtual bool OnQueryCancel();

protected:
    // The sheet, once the page's window exists; else null.
    CPropertySheet* GetParentSheet() const;
    bool HasDlgItem(int id) const;
    // A text that changes is also traced.
    void SetDlgItemText(int id, const std::wstring& text);
    std::wstring GetDlgItemText(int id) const;
    // The bitmap stays the caller's and must outlive the page.
    void SetDlgItemBitmap(int id, const CBitmap& bitmap);
    void SetProgressRange(int id, int lower, int upper);
    // Nothing when the bar already shows the position.
    void SetProgressPos(int id, int position);

private:
    // The sheet hands the page to its window, and the page's dialog procedure reports to it.
    friend class CPropertySheet;
    friend class CPropertyPageProcedure;

    int m_nTemplateId;
    HWND m_hWnd;
    CPropertySheet* m_pSheet;
};
