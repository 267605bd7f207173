#pragma once
// A whole install over the network, traced: the installer's front ends reach a machine on USB only,
// so on the network the LAN one-shot controller drives it, through the machine's network queue,
// one image update after another (into update mode, the image, back to normal mode) for the four
// images the program carries. The trace ends with the install's outcome as a flow step, as the
// front ends' traces do.

#include <filesystem>
#include <string>

#include "tests/support/machine_process.h"

// The queue's device URI is socket://ADDRESS:DATA-PORT of the machine's TCP end at those ports.
// Whether all four images were installed; the trace file is made anew.
bool RunLanInstall(const std::wstring& queueName, const SLanPorts& ports, const std::filesystem::path& traceFile);
