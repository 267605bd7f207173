/*
 * Runs the program from its start to its exit code. InitInstance takes the lock, shows the
 * selection dialog and, when that ends with kSelectStarted, runs the wizard; ExitInstance then
 * gives the lock back. The lock is thus held through both windows, which keeps a second copy out
 * for as long as either shows.
 */
#include "app/firm_inst_app.h"

#include "app/dialog_font_request.h"
#include "app/message_box.h"
#include "app/select_machine_dlg.h"
#include "app/vesk_wizard_sheet.h"
#include "platform/device_notice.h"
#include "platform/message.h"
#include "protocol/controller_service.h"
#include "resources/string_table.h"

namespace {

void ShowMessageInBox(const std::wstring& text)
{
    ShowMessageBox(text, kMbOk);
}

} // namespace

CVeskFirmInstApp::CVeskFirmInstApp(bool useSimulatedMachine, std::string lockDirectory)
    : m_bUseSimulatedMachine(useSimulatedMachine)
    , m_strLockDirectory(std::move(lockDirectory))
{
}

CVeskFirmInstApp::~CVeskFirmInstApp() = default;

int CVeskFirmInstApp::Run()
{
    InitInstance();
    return ExitInstance();
}

bool CVeskFirmInstApp::InitInstance()
{
    SLockFileFault lockFault;
    if (!TakeInstanceLock(lockFault)) {
        if (lockFault.error != LockFileError::kNone) {
            ShowMessageBox(LockFileFaultText(lockFault), kMbOk);
        } else {
            ShowMessageBox(LoadString(kStringAlreadyRunning), kMbIconInformation);
        }
        return false;
    }
    // Installed before the dialogs, so that messages sent through this function while they run
    // appear in a box; the former function is put back afterwards.
    const MessageFunction previousMessageFunction = SetMessageFunction(&ShowMessageInBox);
    std::wstring deviceName;
    int connectionType = 0;
    CVeskSelectMachineDlg selectDialog(deviceName, connectionType, m_listingController);
    if (m_bUseSimulatedMachine) {
        // The simulated machine is given the dialog's notice target, so the dialog object is built
        // before this call and shown after it.
        UseSimulatedMachine(selectDialog.GetNoticeTarget());
    }
    if (selectDialog.DoModal() == kSelectStarted) {
        RunWizard(deviceName, connectionType);
    }
    SetMessageFunction(previousMessageFunction);
    return false;
}

void CVeskFirmInstApp::RunWizard(const std::wstring& deviceName, int connectionType)
{
    CVeskWizardSheet sheet(deviceName, connectionType);
    SetMainNoticeTarget(sheet.GetNoticeTarget());
    // Must precede the loop, as the request applies to the windows of the next wizard on this
    // thread.
    SetDialogFontRequest(12, L"MS Shell Dlg");
    // The property sheet's own loop, not the wizard's DoModal, which would drop the font request.
    sheet.CPropertySheet::DoModal();
    // The sheet is a local object, so its target is withdrawn before it is destroyed.
    SetMainNoticeTarget(0);
}

int CVeskFirmInstApp::ExitInstance()
{
    // Null after a refused start, when there is nothing to release.
    if (m_hMutex) {
        m_hMutex->Release();
        m_hMutex.reset();
    }
    return 0;
}

bool CVeskFirmInstApp::TakeInstanceLock(SLockFileFault& fault)
{
    m_hMutex = TakeInstallerLock(fault, m_strLockDirectory);
    return m_hMutex != nullptr;
}
