/*
 * Runs a dialog template modally and turns its window messages into virtual calls on a CDialog.
 * DoModal passes the object's address to the system, Run stores it in the window at WM_INITDIALOG,
 * and later messages fetch it from there. m_hWnd is valid from then until WM_NCDESTROY, so the
 * helpers that use it belong between the two.
 */
#include "app/win32/dialog.h"

#include "app/win32/dialog_resource.h"
#include "app/win32/window_support.h"
#include "app/win32/windows_ui_api.h"

// Routes the dialog manager's messages to the dialog object, whose address comes with
// WM_INITDIALOG and is kept in the window (DWLP_USER).
class CDialogProcedure {
public:
    static INT_PTR CALLBACK Run(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            auto* dialog = reinterpret_cast<CDialog*>(lParam);
            // Stored before OnInitDialog runs, because calls made there can send messages back to
            // this procedure, which must find the object.
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            dialog->m_hWnd = window;
            dialog->m_notices.Attach(window);
            return dialog->OnInitDialog() ? TRUE : FALSE;
        }
        auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(window, DWLP_USER));
        // Some messages, such as WM_SETFONT, come before WM_INITDIALOG, when the window holds no
        // address yet.
        if (dialog == nullptr) {
            return FALSE;
        }
        // The last message a window gets: afterwards neither the notices nor the object may use
        // the handle.
        if (message == WM_NCDESTROY) {
            dialog->m_notices.Attach(nullptr);
            dialog->m_hWnd = nullptr;
            return FALSE;
        }
        return Handle(*dialog, message, wParam, lParam) ? TRUE : FALSE;
    }

private:
    static bool Handle(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == CWindowNoticeTarget::NoticeMessage()) {
            dialog.OnDeviceChange(static_cast<std::uint32_t>(wParam), static_cast<std::uintptr_t>(lParam));
            return true;
        }
        switch (message) {
        case WM_COMMAND:
            HandleCommand(dialog, LOWORD(wParam), HIWORD(wParam));
            return true;
        case WM_SYSCOMMAND:
            return dialog.OnSysCommand(static_cast<unsigned>(wParam));
        default:
            return false;
        }
    }

    static void HandleCommand(CDialog& dialog, int id, unsigned code)
    {
        // The ids are tested before the code, so these two never reach OnCommand.
        if (id == IDOK) {
            dialog.OnOK();
        } else if (id == IDCANCEL) {
            dialog.OnCancel();
        } else if (code == BN_CLICKED) {
            dialog.OnCommand(id, kNotifyClicked);
        } else if (code == CBN_SELCHANGE) {
            // Any other notification is dropped here.
            dialog.OnCommand(id, kNotifySelChange);
        }
    }
};

CDialog::CDialog(int templateId)
    : m_nTemplateId(templateId)
    , m_hWnd(nullptr)
{
}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    const std::span<const std::byte> dialogTemplate = FindDialogResource(m_nTemplateId);
    // The system call below also returns -1 when it fails, so callers have one value for both
    // cases.
    if (dialogTemplate.empty()) {
        return -1;
    }
    // The thread's active window becomes the owner and stays disabled while the dialog runs.
    return static_cast<int>(DialogBoxIndirectParamW(ProgramInstance(),
                                                    reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
                                                    GetActiveWindow(), &CDialogProcedure::Run,
                                                    reinterpret_cast<LPARAM>(this)));
}

// The system only marks the dialog as ended and removes it once the dialog procedure returns, so
// code after this call still runs.
void CDialog::EndDialog(int result)
{
    ::EndDialog(m_hWnd, result);
}

void CDialog::SetWindowText(const std::wstring& text)
{
    SetWindowTextW(m_hWnd, text.c_str());
}

void CDialog::SetIcon(int iconId)
{
    SetWindowIcons(m_hWnd, iconId);
}

void CDialog::AppendSystemMenuItem(unsigned commandId, const std::wstring& text)
{
    AppendToSystemMenu(m_hWnd, commandId, text);
}

void CDialog::SetDlgItemText(int id, const std::wstring& text)
{
    SetTracedItemText(m_hWnd, id, text);
}

std::wstring CDialog::GetDlgItemText(int id) const
{
    return ReadItemText(m_hWnd, id);
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    EnableWindow(GetDlgItem(m_hWnd, id), enable);
}

void CDialog::GotoDlgCtrl(int id)
{
    // Unlike a plain SetFocus, this message also lets the dialog manager update the default
    // button; TRUE says that wParam is a window handle.
    SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(m_hWnd, id)), TRUE);
}

void CDialog::BindControl(int id, CComboBox& control)
{
    // An id the template lacks gives a null handle, which leaves the combo box unbound.
    control.Attach(GetDlgItem(m_hWnd, id));
}
