/*
 * Opens the traces the environment asks for, then records the program's start.
 */
#include "app/program_start.h"

#include <cstdio>
#include <string>

#include "platform/text.h"
#include "resources/version_info.h"
#include "trace/trace_log.h"

void StartTracing(bool useSimulatedMachine)
{
    const std::string warning = StartDebugLogFromEnvironment();
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    const std::wstring file = TraceFileFromEnvironment();
    std::string error;
    // An empty name means no trace file was asked for, which is no error.
    if (!file.empty() && !StartTraceFile(file, error)) {
        std::fprintf(stderr, "TRV61KZ_TRACE: %s: %s\n", WideToUtf8(file).c_str(), error.c_str());
    }
    // Comes last, so that the traces opened above can receive it.
    TraceProgramStart(useSimulatedMachine ? "trv61kz-installer-sim" : "trv61kz-installer", OwnFileVersion());
}
