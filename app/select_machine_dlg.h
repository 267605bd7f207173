#pragma once
// Before the wizard: the connection and the machine to update, chosen from the machines the
// listing controller finds. Without any machine it says the driver is missing and ends unseen.
#include <QDialog>
#include <string>

#include "app/notice_window.h"

class CRemoteController;
class QComboBox;

// The dialog's results besides Cancel (2).
inline constexpr int kSelectStarted = 1002;
inline constexpr int kSelectNoMachine = 8;

class CVeskSelectMachineDlg : public QDialog, public CNoticeWindow {
public:
    // The name and the type are written only when the user starts.
    CVeskSelectMachineDlg(std::wstring& deviceName, int& connectionType, CRemoteController& lister);

    // Builds the dialog and runs it, unless it ended while it was being built.
    int DoModal();
    // Cancel, Esc and the close box end the dialog with 2.
    void reject() override;

protected:
    bool OnInitDialog();
    void OnSelchangeConnectionType();
    void OnSelchangeDeviceName();
    void OnStart();
    void OnSysCommand(unsigned command);

private:
    void FillConnectionTypes();
    int FillDeviceList();
    void EndDialog(int result);

    QComboBox* m_cmbConnectionType;
    QComboBox* m_cmbDeviceName;
    std::wstring& m_strDeviceName;
    int& m_nConnectionType;
    int m_nLastConnectionIndex;
    CRemoteController& m_lister;
    bool m_bEnded;
};
