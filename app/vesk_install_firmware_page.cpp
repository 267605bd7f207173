/*
 * Starts the install as the page opens and then follows it by polling: each status tick reads the
 * flow and moves the bar, renews the text or reports the end. A start that fails is reported from
 * OnInitDialog, a later end from ShowEnd. Both set m_bEndShown, so the end is reported once
 * however many ticks see it.
 */
#include "app/vesk_install_firmware_page.h"

#include "app/install_failed_message.h"
#include "app/message_box.h"
#include "platform/text.h"
#include "protocol/vesk_remote_controller.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/install_flow.h"

bool CVeskInstallFirmwarePage::s_bDoneShown = false;

CVeskInstallFirmwarePage::CVeskInstallFirmwarePage(int connectionType)
    : CInstallFirmwarePage(kTemplateInstallPage)
    , m_nShownStep(1)
    , m_nConnectionType(connectionType)
    , m_bEndShown(false)
{
}

std::wstring CVeskInstallFirmwarePage::GetConnectionName() const
{
    return m_nConnectionType == kConnectionTypeUSB ? L"USB" : L"???";
}

void CVeskInstallFirmwarePage::UpdateInstallText(int count)
{
    // For step 2 of 3 the text gets " (2/3) "; with a single image the placeholder is filled with
    // nothing.
    const std::wstring step = count > 1 ? FormatText(L" (%d/%d) ", m_nShownStep, count) : std::wstring();
    SetPageText(FormatText(LoadString(kStringInstalling).c_str(), step.c_str(), GetConnectionName().c_str()));
}

bool CVeskInstallFirmwarePage::OnInitDialog()
{
    CInstallFirmwarePage::OnInitDialog();
    m_nShownStep = 1;
    m_bEndShown = false;
    UpdateInstallText(GetFlow()->GetProgress().count);
    SetProgressRange(kIdProgress, 0, 100);
    SetProgressPos(kIdProgress, 0);
    if (!GetFlow()->Start()) {
        // Nothing was handed over: the wizard ends with the reason.
        const SInstallResult& result = GetFlow()->GetResult();
        // Set before the message box opens, so a timer tick that arrives while it is up finds the
        // end already reported.
        m_bEndShown = true;
        ShowMessageBox(result.outcome == InstallOutcome::kDisconnected ? LoadString(kStringDisconnected)
                                                                        : InstallFailedMessage(result),
                       kMbOk);
        EndDialog(0);
    }
    return true;
}

void CVeskInstallFirmwarePage::OnStatusTimer()
{
    const CInstallFlow* flow = GetFlow();
    // Tested first, so that after the end no tick touches the bar or the step text again.
    if (flow->IsEnded()) {
        ShowEnd(flow->GetResult());
        return;
    }
    const SInstallProgress progress = flow->GetProgress();
    SetProgressPos(kIdProgress, progress.percent);
    // The text is rewritten only when the step changes, not on every tick; the bar moves on each.
    if (progress.count > 1 && progress.step != m_nShownStep) {
        m_nShownStep = progress.step;
        UpdateInstallText(progress.count);
    }
    // The static flag lets only the first tick that sees this step change the text and buttons; it
    // is not reset when a page opens.
    if (progress.flowStep == InstallStep::kImagesWritten && !s_bDoneShown) {
        s_bDoneShown = true;
        SetPageText(LoadString(kStringImagesSent));
        RefreshWizardButtons();
    }
}

void CVeskInstallFirmwarePage::ShowEnd(const SInstallResult& result)
{
    if (m_bEndShown) {
        return;
    }
    m_bEndShown = true;
    // The outcome is tested before the failure, so a disconnection gets its own text whatever
    // failure the result holds.
    if (result.outcome == InstallOutcome::kDisconnected) {
        ShowMessageBox(LoadString(kStringDisconnected), kMbOk);
        EndDialog(0);
    } else if (result.failure == InstallFailure::kErrorPhase) {
        ShowMessageBox(InstallFailedMessage(result), kMbOk);
        EndDialog(0);
    } else {
        // The machine said nothing: the page tells what state it is left in and what to do, and
        // stays until the user has read it.
        SetPageText(InstallFailedMessage(result));
        RefreshWizardButtons();
    }
}
