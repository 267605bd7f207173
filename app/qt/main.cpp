/*
 * Starts tracing, creates the QApplication that must exist before windows and icons, and returns
 * the installer's result as the exit code.
 */
#include <QApplication>

#include "app/firm_inst_app.h"
#include "app/program_start.h"
#include "app/qt/resource_images.h"

#ifndef TRV_USE_SIMULATED_MACHINE
// Without a build setting, both StartTracing and the installer receive false.
#define TRV_USE_SIMULATED_MACHINE 0
#endif

int main(int argc, char** argv)
{
    StartTracing(TRV_USE_SIMULATED_MACHINE != 0);
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("trv61kz-installer"));
    QApplication::setWindowIcon(LoadIconResource(kAppIconId));
    CVeskFirmInstApp installer(TRV_USE_SIMULATED_MACHINE != 0);
    return installer.Run();
}
