/*
 * Hands a helper program to SpawnProcess, leaving every option but the two descriptors at its
 * default.
 */
#include "tests/support/spawn_program.h"

#include "platform/child_process.h"

pid_t SpawnProgram(const std::vector<std::string>& arguments, int outputFd, int errorFd)
{
    SSpawnOptions options;
    options.outputFd = outputFd;
    options.errorFd = errorFd;
    return SpawnProcess(arguments, options);
}
