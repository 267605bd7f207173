#pragma once

#include <string>

// The IEEE 1284 device ID the simulated machine answers GET_DEVICE_ID with, without its length
// prefix.
std::string MachineDeviceId();
