/*
 * Runs a modal dialog on Qt: DoModal builds the controls from the template, connects them, runs
 * OnInitDialog and then enters the event loop. Clicks and list changes come back as virtual calls,
 * with OK and Cancel split off from the other ids. Device notices arrive as posted events and go
 * on to OnDeviceChange. EndDialog closes the dialog, and m_bEnded tells DoModal when that happened
 * before the loop began.
 */
#include "app/qt/dialog.h"

#include <QComboBox>
#include <QPushButton>

#include "app/qt/combo_box.h"
#include "app/qt/dialog_builder.h"
#include "app/qt/qt_text.h"
#include "app/qt/resource_images.h"
#include "app/qt/window_menu.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

CDialog::CDialog(int templateId)
    : CNoticeWindow(this)
    , m_nTemplateId(templateId)
    , m_bEnded(false)
{
}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nTemplateId, GetUserLanguage());
    CreateDialogControls(this, *dialogTemplate, MakeDialogFont(dialogTemplate->font));
    setWindowTitle(ToQString(dialogTemplate->caption));
    ConnectControls();
    OnInitDialog();
    // OnInitDialog may already have called EndDialog; exec would show the dialog again and wait,
    // so the stored result is returned instead.
    if (m_bEnded) {
        return result();
    }
    return exec();
}

void CDialog::reject()
{
    // QDialog's own reject would close at once; OnCancel is virtual, so a derived dialog can act
    // first or stay open.
    OnCancel();
}

void CDialog::EndDialog(int result)
{
    m_bEnded = true;
    setResult(result);
    done(result);
}

void CDialog::SetWindowText(const std::wstring& text)
{
    setWindowTitle(ToQString(text));
}

void CDialog::SetIcon(int iconId)
{
    setWindowIcon(LoadIconResource(iconId));
}

void CDialog::AppendSystemMenuItem(unsigned commandId, const std::wstring& text)
{
    AppendWindowMenuItem(this, commandId, text, [this](unsigned command) { OnSysCommand(command); });
}

void CDialog::SetDlgItemText(int id, const std::wstring& text)
{
    ::SetDlgItemText(this, id, text);
}

std::wstring CDialog::GetDlgItemText(int id) const
{
    return ::GetDlgItemText(this, id);
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* control = GetDlgItem(this, id)) {
        control->setEnabled(enable);
    }
}

void CDialog::GotoDlgCtrl(int id)
{
    if (QWidget* control = GetDlgItem(this, id)) {
        control->setFocus();
    }
}

void CDialog::BindControl(int id, CComboBox& control)
{
    // An id that is missing or belongs to another kind of control attaches null.
    control.Attach(GetDlgItemAs<QComboBox>(this, id));
}

void CDialog::customEvent(QEvent* event)
{
    if (event->type() == CDeviceChangeEvent::kType) {
        const auto* notice = static_cast<CDeviceChangeEvent*>(event);
        OnDeviceChange(notice->GetEvent(), notice->GetParameter());
    }
    QDialog::customEvent(event);
}

// A drop-down list reports only the user's choices: the list's own operations keep it quiet.
void CDialog::ConnectControls()
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant property = child->property("controlId");
        // Only widgets made from the template carry an id; others get no connection.
        if (!property.isValid()) {
            continue;
        }
        const int id = property.toInt();
        if (auto* button = qobject_cast<QPushButton*>(child)) {
            connect(button, &QPushButton::clicked, this, [this, id] {
                if (id == kIdOk) {
                    OnOK();
                } else if (id == kIdCancel) {
                    OnCancel();
                } else {
                    OnCommand(id, kNotifyClicked);
                }
            });
        } else if (auto* list = qobject_cast<QComboBox*>(child)) {
            connect(list, &QComboBox::currentIndexChanged, this, [this, id] { OnCommand(id, kNotifySelChange); });
        }
    }
}
