#include <QApplication>
#include <cstdio>

#include "app/firm_inst_app.h"
#include "app/qt/resource_images.h"
#include "platform/text.h"
#include "resources/version_info.h"
#include "trace/trace_log.h"

#ifndef TRV_USE_SIMULATED_MACHINE
#define TRV_USE_SIMULATED_MACHINE 0
#endif

namespace {

// TRV61KZ_TRACE and TRV61KZ_DEBUG; the program runs on without them when they cannot be had.
void StartTracing()
{
    const std::string warning = StartDebugLogFromEnvironment();
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    const std::wstring file = TraceFileFromEnvironment();
    std::string error;
    if (!file.empty() && !StartTraceFile(file, error)) {
        std::fprintf(stderr, "TRV61KZ_TRACE: %s: %s\n", WideToUtf8(file).c_str(), error.c_str());
    }
    TraceProgramStart(TRV_USE_SIMULATED_MACHINE != 0 ? "trv61kz-installer-sim" : "trv61kz-installer", OwnFileVersion());
}

} // namespace

int main(int argc, char** argv)
{
    StartTracing();
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("trv61kz-installer"));
    QApplication::setWindowIcon(LoadIconResource(kAppIconId));
    CVeskFirmInstApp installer(TRV_USE_SIMULATED_MACHINE != 0);
    return installer.Run();
}
