#pragma once
// The program: one copy at a time on the computer, the machine selection, then the wizard.
#include <memory>
#include <string>

#include "platform/named_lock.h"
#include "protocol/vesk_usb_remote_controller.h"
#include "updater/installer_lock.h"

class CVeskFirmInstApp {
public:
    // The simulator build hands the controller service to the simulated machine before the
    // selection dialog.
    explicit CVeskFirmInstApp(bool useSimulatedMachine, std::string lockDirectory = DefaultLockDirectory());
    ~CVeskFirmInstApp();
    CVeskFirmInstApp(const CVeskFirmInstApp&) = delete;
    CVeskFirmInstApp& operator=(const CVeskFirmInstApp&) = delete;

    // The whole life of the program, once the toolkit is ready; the exit code.
    int Run();

private:
    // Always false: the program ends after the wizard, or at once after a refusal.
    bool InitInstance();
    int ExitInstance();
    // False when another copy holds the lock, or when its file cannot be opened, which the fault
    // then tells.
    bool TakeInstanceLock(SLockFileFault& fault);
    void RunWizard(const std::wstring& deviceName, int connectionType);

    std::unique_ptr<CNamedLock> m_hMutex;
    bool m_bUseSimulatedMachine;
    std::string m_strLockDirectory;
    CVeskUSBRemoteController m_listingController;  // lists the machines for the selection dialog only
};
