#pragma once
// Before the wizard: the connection and the machine to update, chosen from the machines the
// listing controller finds. Without any machine it says the driver is missing and ends unseen.
#include <string>

#include "app/combo_box.h"
#include "app/dialog.h"

class CRemoteController;

// The dialog's results besides Cancel (2).
inline constexpr int kSelectStarted = 1002;
inline constexpr int kSelectNoMachine = 8;

class CVeskSelectMachineDlg : public CDialog {
public:
    // The name and the type are written only when the user starts.
    CVeskSelectMachineDlg(std::wstring& deviceName, int& connectionType, CRemoteController& lister);

protected:
    void DoDataExchange() override;
    bool OnInitDialog() override;
    void OnCommand(int id, unsigned notification) override;
    bool OnSysCommand(unsigned command) override;

    void OnSelchangeConnectionType();
    void OnSelchangeDeviceName();
    void OnStart();

private:
    void FillConnectionTypes();
    int FillDeviceList();

    CComboBox m_cmbConnectionType;
    CComboBox m_cmbDeviceName;
    std::wstring& m_strDeviceName;
    int& m_nConnectionType;
    int m_nLastConnectionIndex;
    CRemoteController& m_lister;
};
