#pragma once
// A modal dialog from one of the program's dialog templates, on the Win32 API: the template of the
// user's language run by the system's dialog manager (DialogBoxIndirectParamW), in the template's
// own font.
#include <cstdint>
#include <string>

#include "app/framework_types.h"
#include "app/win32/combo_box.h"
#include "app/win32/window_handles.h"
#include "app/win32/window_notice_target.h"

class CDialog {
public:
    explicit CDialog(int templateId);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs OnInitDialog, then the modal loop, unless OnInitDialog already ended the dialog: then
    // the window is never shown. The result given to EndDialog; -1 when the window cannot be made.
    virtual int DoModal();

    // Device-change notices arrive as OnDeviceChange while the window exists.
    NoticeTarget GetNoticeTarget() const { return m_notices.GetNoticeTarget(); }
    HWND GetSafeHwnd() const { return m_hWnd; }

protected:
    // Base: DoDataExchange(), then true (the focus goes to the template's first control).
    virtual bool OnInitDialog();
    virtual void DoDataExchange();
    // Buttons other than 1 and 2 clicked (kNotifyClicked); a drop-down list's choice by the user
    // (kNotifySelChange).
    virtual void OnCommand(int id, unsigned notification);
    // Button 1 (and Enter): EndDialog(1).
    virtual void OnOK();
    // Button 2, Esc and the close box: EndDialog(2).
    virtual void OnCancel();
    // System menu commands; false leaves them to the dialog manager.
    virtual bool OnSysCommand(unsigned command);
    virtual void OnDeviceChange(std::uint32_t event, std::uintptr_t parameter);

    void EndDialog(int result);
    void SetWindowText(const std::wstring& text);
    void SetIcon(int iconId);
    void AppendSystemMenuItem(unsigned commandId, const std::wstring& text);
    void SetDlgItemText(int id, const std::wstring& text);
    std::wstring GetDlgItemText(int id) const;
    void EnableDlgItem(int id, bool enable);
    void GotoDlgCtrl(int id);
    void BindControl(int id, CComboBox& control);

private:
    // The dialog procedure's way in (app/win32/dialog.cpp).
    friend class CDialogProcedure;

    int m_nTemplateId;
    HWND m_hWnd;
    CWindowNoticeTarget m_notices;
};
