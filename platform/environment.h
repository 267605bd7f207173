#pragma once
// The process environment, read here only. The program takes its locale from it, and the simulator
// builds and their tests the namespace of the simulator channel's objects.

#include <string>

// The bytes of the variable (on Windows their UTF-8); empty when it is not set.
std::string ReadEnvironmentVariable(const char* variable);
