#pragma once
// A modal dialog built from one of the program's dialog templates, in the user's language and the
// template's font. Its push buttons and drop-down lists report to OnCommand; OK (1) and Cancel (2),
// Esc and the close box to OnOK and OnCancel.
#include <QDialog>
#include <cstdint>
#include <string>

#include "app/framework_types.h"
#include "app/qt/notice_window.h"

class CComboBox;

class CDialog : public QDialog, public CNoticeWindow {
public:
    explicit CDialog(int templateId);
    ~CDialog() override;

    // Builds the window and runs OnInitDialog, then the modal loop unless the dialog already ended.
    virtual int DoModal();
    // Esc and the close box.
    void reject() override;

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange();
    virtual void OnCommand(int id, unsigned notification);
    virtual void OnOK();
    virtual void OnCancel();
    // False leaves the command to the toolkit.
    virtual bool OnSysCommand(unsigned command);
    virtual void OnDeviceChange(std::uint32_t event, std::uintptr_t parameter);

    void EndDialog(int result);
    void SetWindowText(const std::wstring& text);
    void SetIcon(int iconId);
    // A separator, then the item; the window's menu (see window_menu.h) stands for the system menu.
    void AppendSystemMenuItem(unsigned commandId, const std::wstring& text);
    void SetDlgItemText(int id, const std::wstring& text);
    std::wstring GetDlgItemText(int id) const;
    void EnableDlgItem(int id, bool enable);
    void GotoDlgCtrl(int id);
    void BindControl(int id, CComboBox& control);

    void customEvent(QEvent* event) override;

private:
    void ConnectControls();

    int m_nTemplateId;
    bool m_bEnded;
};
