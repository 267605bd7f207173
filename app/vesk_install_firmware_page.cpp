#include "app/vesk_install_firmware_page.h"

#include <QProgressBar>

#include "app/dialog_builder.h"
#include "app/message_box.h"
#include "platform/text.h"
#include "protocol/remote_controller.h"
#include "protocol/vesk_remote_controller.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/firmware_updater.h"

bool CVeskInstallFirmwarePage::s_bDoneShown = false;

CVeskInstallFirmwarePage::CVeskInstallFirmwarePage(int connectionType)
    : CInstallFirmwarePage(kTemplateInstallPage)
    , m_nShownStep(0)
    , m_nConnectionType(connectionType)
{
}

std::wstring CVeskInstallFirmwarePage::GetConnectionName() const
{
    return m_nConnectionType == kConnectionTypeUSB ? L"USB" : L"???";
}

void CVeskInstallFirmwarePage::UpdateInstallText()
{
    const int count = GetUpdater()->GetInstallCount();
    const std::wstring step = count > 1 ? FormatText(L" (%d/%d) ", m_nShownStep + 1, count) : std::wstring();
    SetPageText(FormatText(LoadString(kStringInstalling).c_str(), step.c_str(), GetConnectionName().c_str()));
}

void CVeskInstallFirmwarePage::ShowProgress(int progress)
{
    auto* bar = GetDlgItemAs<QProgressBar>(this, kIdProgress);
    if (bar != nullptr && bar->value() != progress) {
        bar->setValue(progress);
    }
}

bool CVeskInstallFirmwarePage::OnInitDialog()
{
    CInstallFirmwarePage::OnInitDialog();
    m_nShownStep = 0;
    UpdateInstallText();
    if (auto* bar = GetDlgItemAs<QProgressBar>(this, kIdProgress)) {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    if (GetUpdater()->GetLastState() == kNoStatus) {
        ShowMessageBox(LoadString(kStringDisconnected), kMbOk);
        EndDialog(0);
    } else {
        GetUpdater()->StartInstall();
    }
    return true;
}

void CVeskInstallFirmwarePage::OnStatusTimer(std::uint32_t, std::uint32_t)
{
    CFirmwareUpdater* updater = GetUpdater();
    const std::uint32_t state = updater->GetLastState();
    if (state == kNoStatus) {
        if (!updater->IsWaiting()) {
            ShowMessageBox(LoadString(kStringDisconnected), kMbOk);
            EndDialog(0);
        }
        return;
    }
    if (StatePhase(state) >= 8) {
        ShowMessageBox(LoadString(kStringInstallFailed) + L"\n\n" + updater->GetErrorText(), kMbOk);
        EndDialog(0);
        return;
    }
    ShowProgress(static_cast<int>(StateProgress(state)));
    if (updater->GetInstallCount() > 1 && updater->GetInstallStep() != m_nShownStep) {
        m_nShownStep = updater->GetInstallStep();
        UpdateInstallText();
    }
    if (updater->IsFinished() && !s_bDoneShown) {
        s_bDoneShown = true;
        SetPageText(LoadString(kStringImagesSent));
        RefreshWizardButtons();
    }
}
