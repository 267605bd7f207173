#include "app/connect_machine_page.h"

#include "app/firmware_installer_sheet.h"
#include "protocol/remote_controller.h"
#include "updater/firmware_updater.h"

CConnectMachinePage::CConnectMachinePage(int templateId)
    : CFirmwareInstallerPage(templateId)
    , m_bConnected(false)
{
}

bool CConnectMachinePage::IsMachineAnswering() const
{
    return GetUpdater()->GetLastState() != kNoStatus;
}

bool CConnectMachinePage::OnSetActive()
{
    m_bConnected = IsMachineAnswering();
    RefreshWizardButtons();
    return true;
}

void CConnectMachinePage::OnStatusTimer(std::uint32_t, std::uint32_t)
{
    const bool connected = IsMachineAnswering();
    if (connected != m_bConnected) {
        m_bConnected = connected;
        RefreshWizardButtons();
    }
}

void CConnectMachinePage::UpdateWizardButtons(CFirmwareInstallerSheet* sheet)
{
    sheet->SetWizardButtons(m_bConnected ? kWizardBack | kWizardNext : kWizardBack);
}
