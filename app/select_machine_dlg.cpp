/*
 * Lets the user pick a device and hands the choice back through the references given to the
 * constructor. OnInitDialog fills the connection list and then the device list, whose entry 0 is a
 * prompt, so Start is enabled only for an index above 0. OnStart writes both results before it
 * ends the dialog.
 */
#include "app/select_machine_dlg.h"

#include "app/about_dlg.h"
#include "app/message_box.h"
#include "protocol/remote_controller.h"
#include "protocol/vesk_remote_controller.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

CVeskSelectMachineDlg::CVeskSelectMachineDlg(std::wstring& deviceName, int& connectionType, CRemoteController& lister)
    : CDialog(kTemplateSelectMachine)
    , m_strDeviceName(deviceName)
    , m_nConnectionType(connectionType)
    , m_nLastConnectionIndex(0)
    , m_lister(lister)
{
}

void CVeskSelectMachineDlg::DoDataExchange()
{
    BindControl(kIdConnectionType, m_cmbConnectionType);
    BindControl(kIdDeviceName, m_cmbDeviceName);
}

bool CVeskSelectMachineDlg::OnInitDialog()
{
    const std::wstring aboutText = LoadString(kStringAboutMenuItem);
    if (!aboutText.empty()) {
        AppendSystemMenuItem(kSysCommandAbout, aboutText);
    }
    SetWindowText(LoadString(kStringAppTitle));
    SetIcon(kAppIconId);
    // The base call binds the two combo boxes through DoDataExchange, so it must come before
    // anything fills them.
    CDialog::OnInitDialog();
    FillConnectionTypes();
    EnableDlgItem(kIdStart, false);
    if (m_cmbConnectionType.GetCurSel() == 0) {
        FillDeviceList();
    }
    GotoDlgCtrl(kIdDeviceName);
    // False keeps the focus just set on the device list.
    return false;
}

void CVeskSelectMachineDlg::OnCommand(int id, unsigned notification)
{
    if (id == kIdConnectionType && notification == kNotifySelChange) {
        OnSelchangeConnectionType();
    } else if (id == kIdDeviceName && notification == kNotifySelChange) {
        OnSelchangeDeviceName();
    } else if (id == kIdStart && notification == kNotifyClicked) {
        OnStart();
    }
}

void CVeskSelectMachineDlg::FillConnectionTypes()
{
    if (m_lister.EnumerateDevices() <= 0) {
        ShowMessageBox(LoadString(kStringDriverMissing), kMbOk);
        // This does not leave the method: the lists are still filled, and the dialog closes after
        // OnInitDialog returns.
        EndDialog(kSelectNoMachine);
    }
    m_cmbConnectionType.InsertString(0, L"USB");
    m_cmbConnectionType.SetCurSel(0);
    m_nLastConnectionIndex = 0;
    m_cmbConnectionType.EnableWindow(false);
}

int CVeskSelectMachineDlg::FillDeviceList()
{
    m_cmbDeviceName.ResetContent();
    const int count = m_lister.EnumerateDevices();
    for (int index = 0; index < count; ++index) {
        // A device without a name is left out, so a list position says nothing about the device's
        // index in the lister.
        if (const wchar_t* name = m_lister.GetDeviceName(index)) {
            m_cmbDeviceName.AddString(name);
        }
    }
    // Inserted after the names and unsorted, so the prompt takes index 0: with two named devices,
    // they end at 1 and 2.
    m_cmbDeviceName.InsertString(0, LoadString(kStringSelectDevice));
    m_cmbDeviceName.SetCurSel(0);
    return count;
}

void CVeskSelectMachineDlg::OnSelchangeConnectionType()
{
    const int selected = m_cmbConnectionType.GetCurSel();
    if (selected == m_nLastConnectionIndex) {
        return;
    }
    // A refilled device list stands on its prompt again, so Start stays off until a device is
    // chosen.
    EnableDlgItem(kIdStart, false);
    if (selected == 0) {
        FillDeviceList();
    }
    m_nLastConnectionIndex = selected;
}

void CVeskSelectMachineDlg::OnSelchangeDeviceName()
{
    EnableDlgItem(kIdStart, m_cmbDeviceName.GetCurSel() > 0);
}

void CVeskSelectMachineDlg::OnStart()
{
    m_strDeviceName = m_cmbDeviceName.GetLBText(m_cmbDeviceName.GetCurSel());
    m_nConnectionType = m_cmbConnectionType.GetCurSel() == 0 ? kConnectionTypeUSB : 0;
    EndDialog(kSelectStarted);
}

bool CVeskSelectMachineDlg::OnSysCommand(unsigned command)
{
    return HandleSysCommand(command);
}
