#pragma once
// The command line of the simulated machine program.

#include <string>
#include <vector>

#include "machine/machine_scenario.h"

struct MachineOptions {
    std::wstring name;     // the device name the shared-memory end serves
    std::string logPath;   // JSON lines of the event log; "-" for standard output; empty for none
    MachineScenario scenario;
    bool help = false;
};

// Parses the arguments after the program name. False, with a message for the user, when one is
// unknown, lacks its value or has a value out of range.
bool ParseMachineOptions(const std::vector<std::string>& arguments, MachineOptions& options, std::string& error);

// The text of --help: every option with what it does.
std::string MachineUsage();
