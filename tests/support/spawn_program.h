#pragma once
// Starting a helper program of a test, as its own process with this process's environment.

#include <string>
#include <sys/types.h>
#include <vector>

// arguments[0] is the program's path. Its standard output and error go to the descriptors given
// (-1: left as they are). Its process id, or -1 when it could not be started.
pid_t SpawnProgram(const std::vector<std::string>& arguments, int outputFd = -1, int errorFd = -1);
