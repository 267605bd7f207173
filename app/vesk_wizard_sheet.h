#pragma once
// The TRV-61KZ's six-page wizard with its updater and the install flow the pages show.
#include <string>

#include "app/confirm_install_page.h"
#include "app/end_install_page.h"
#include "app/firmware_installer_sheet.h"
#include "app/prepare_install_page.h"
#include "app/start_install_page.h"
#include "app/vesk_connect_machine_page.h"
#include "app/vesk_install_firmware_page.h"
#include "updater/install_flow.h"
#include "updater/vesk_updater.h"

class CVeskWizardSheet : public CFirmwareInstallerSheet {
public:
    // Connects to the machine of the name.
    CVeskWizardSheet(const std::wstring& deviceName, int connectionType, SFlowLimits flowLimits = {});
    ~CVeskWizardSheet() override;

protected:
    bool OnInitDialog() override;

private:
    CStartInstallPage m_pageStart;
    CPrepareInstallPage m_pagePrepare;
    CVeskConnectMachinePage m_pageConnect;
    CConfirmInstallPage m_pageConfirm;
    CVeskInstallFirmwarePage m_pageInstall;
    CEndInstallPage m_pageEnd;
    CVeskUpdater m_updater;
    CInstallFlow m_flow;
};
