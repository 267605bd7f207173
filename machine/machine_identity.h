#pragma once
// How the machine names itself: the identity text of request 524 and of the printer class's
// GET_DEVICE_ID, and the device ID's reply with its length prefix.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:serial;"
std::string MachineIdentityText(const std::string& serial);

// The IEEE 1284 device ID of the text: a big-endian length prefix (whatever the machine's byte
// order, counting itself) and the text, at most length bytes.
std::vector<std::uint8_t> DeviceIdReply(const std::string& text, std::size_t length);
