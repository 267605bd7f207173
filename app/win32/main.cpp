// The installer program on Windows: a GUI program (no console window) on the Win32 API.
#include "app/firm_inst_app.h"
#include "app/program_start.h"
#include "app/win32/windows_ui_api.h"

#ifndef TRV_USE_SIMULATED_MACHINE
#define TRV_USE_SIMULATED_MACHINE 0
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    constexpr bool useSimulatedMachine = TRV_USE_SIMULATED_MACHINE != 0;
    StartTracing(useSimulatedMachine);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CVeskFirmInstApp installer(useSimulatedMachine);
    return installer.Run();
}
