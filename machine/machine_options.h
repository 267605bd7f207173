#pragma once
// The command line of the simulated machine program.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine_scenario.h"
#include "transport/lan_frame.h"

struct MachineOptions {
    std::wstring name;     // the device name the shared-memory end serves
    std::wstring nameSpace;  // of the shared-memory end's objects; empty for the wire's own names
    std::string lanAddress;  // the address the TCP end serves on
    std::uint16_t controlPort = kLanControlPort;
    std::uint16_t dataPort = kLanDataPort;
    std::string logPath;   // JSON lines of the event log; "-" for standard output; empty for none
    std::string replayPath;  // the trace to replay (UTF-8); empty to simulate the machine
    MachineScenario scenario;
    bool help = false;
};

// Parses the arguments after the program name (UTF-8) into options that hold the defaults (the caller
// puts the environment's namespace there). False, with a message for the user, when one is
// unknown, lacks its value or has a value out of range, or simulates the machine with --replay.
bool ParseMachineOptions(const std::vector<std::string>& arguments, MachineOptions& options, std::string& error);

// The text of --help: every option with what it does.
std::string MachineUsage();
