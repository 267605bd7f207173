#pragma once
// trace show FILE and trace plot FILE OUT.svg: a recorded trace read back, as a timeline on
// standard output (JSON lines with --json) or as a picture. They need neither the installer's lock
// nor a machine. A trace or picture named that cannot be opened or created ends with the usage
// exit code, like --trace; a file that holds no trace, a read or write failure with 1.

#include <ostream>

#include "cli/command_line.h"
#include "cli/report.h"

bool IsTraceCommand(CliCommand command);
// The command's exit code; what went wrong is told by the report's result.
int RunTraceCommand(const SCommandLine& commandLine, IReport& report, std::ostream& out);
