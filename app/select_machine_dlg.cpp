#include "app/select_machine_dlg.h"

#include <QComboBox>
#include <QPushButton>

#include "app/dialog_builder.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/resource_images.h"
#include "app/window_menu.h"
#include "protocol/remote_controller.h"
#include "protocol/vesk_remote_controller.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

namespace {

// The list keeps its entries in case-insensitive order, as a sorted list box does.
void AddSortedString(QComboBox* list, const QString& text)
{
    int index = 0;
    while (index < list->count() && QString::compare(list->itemText(index), text, Qt::CaseInsensitive) <= 0) {
        ++index;
    }
    list->insertItem(index, text);
}

} // namespace

CVeskSelectMachineDlg::CVeskSelectMachineDlg(std::wstring& deviceName, int& connectionType, CRemoteController& lister)
    : CNoticeWindow(this)
    , m_cmbConnectionType(nullptr)
    , m_cmbDeviceName(nullptr)
    , m_strDeviceName(deviceName)
    , m_nConnectionType(connectionType)
    , m_nLastConnectionIndex(0)
    , m_lister(lister)
    , m_bEnded(false)
{
}

int CVeskSelectMachineDlg::DoModal()
{
    OnInitDialog();
    if (m_bEnded) {
        return result();
    }
    return exec();
}

void CVeskSelectMachineDlg::EndDialog(int result)
{
    m_bEnded = true;
    setResult(result);
    done(result);
}

bool CVeskSelectMachineDlg::OnInitDialog()
{
    InstallWindowMenu(this, [this](unsigned command) { OnSysCommand(command); });
    const DialogTemplate* dialogTemplate = FindDialogTemplate(kTemplateSelectMachine, GetUserLanguage());
    CreateDialogControls(this, *dialogTemplate, MakeDialogFont(dialogTemplate->font));
    setWindowTitle(ToQString(LoadString(kStringAppTitle)));
    setWindowIcon(LoadIconResource(kAppIconId));
    m_cmbConnectionType = GetDlgItemAs<QComboBox>(this, kIdConnectionType);
    m_cmbDeviceName = GetDlgItemAs<QComboBox>(this, kIdDeviceName);
    auto* start = GetDlgItemAs<QPushButton>(this, kIdStart);
    connect(m_cmbConnectionType, &QComboBox::activated, this, [this] { OnSelchangeConnectionType(); });
    connect(m_cmbDeviceName, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeDeviceName(); });
    connect(start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(GetDlgItemAs<QPushButton>(this, kIdCancel), &QPushButton::clicked, this, [this] { reject(); });

    FillConnectionTypes();
    start->setEnabled(false);
    if (m_cmbConnectionType->currentIndex() == 0) {
        FillDeviceList();
    }
    m_cmbDeviceName->setFocus();
    return true;
}

void CVeskSelectMachineDlg::FillConnectionTypes()
{
    if (m_lister.EnumerateDevices() <= 0) {
        ShowMessageBox(LoadString(kStringDriverMissing), kMbOk);
        EndDialog(kSelectNoMachine);
    }
    m_cmbConnectionType->insertItem(0, QStringLiteral("USB"));
    m_cmbConnectionType->setCurrentIndex(0);
    m_nLastConnectionIndex = 0;
    m_cmbConnectionType->setEnabled(false);
}

int CVeskSelectMachineDlg::FillDeviceList()
{
    const QSignalBlocker blocker(m_cmbDeviceName);
    m_cmbDeviceName->clear();
    const int count = m_lister.EnumerateDevices();
    for (int index = 0; index < count; ++index) {
        if (const wchar_t* name = m_lister.GetDeviceName(index)) {
            AddSortedString(m_cmbDeviceName, QString::fromWCharArray(name));
        }
    }
    m_cmbDeviceName->insertItem(0, ToQString(LoadString(kStringSelectDevice)));
    m_cmbDeviceName->setCurrentIndex(0);
    return count;
}

void CVeskSelectMachineDlg::OnSelchangeConnectionType()
{
    const int selected = m_cmbConnectionType->currentIndex();
    if (selected == m_nLastConnectionIndex) {
        return;
    }
    GetDlgItem(this, kIdStart)->setEnabled(false);
    if (selected == 0) {
        FillDeviceList();
    }
    m_nLastConnectionIndex = selected;
}

void CVeskSelectMachineDlg::OnSelchangeDeviceName()
{
    GetDlgItem(this, kIdStart)->setEnabled(m_cmbDeviceName->currentIndex() > 0);
}

void CVeskSelectMachineDlg::OnStart()
{
    m_strDeviceName = FromQString(m_cmbDeviceName->currentText());
    m_nConnectionType = m_cmbConnectionType->currentIndex() == 0 ? kConnectionTypeUSB : 0;
    EndDialog(kSelectStarted);
}

void CVeskSelectMachineDlg::reject()
{
    EndDialog(kIdCancel);
}

void CVeskSelectMachineDlg::OnSysCommand(unsigned command)
{
    HandleSysCommand(command);
}
