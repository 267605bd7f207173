#pragma once
// The control requests the machine answers, whichever link end carries them to the machine: vendor
// reads and writes (request 1, the request code as the value, the interface as the index) and the
// printer class's GET_DEVICE_ID.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

enum class ControlRequest { kVendorRead, kDeviceId, kVendorWrite, kUnknown };

ControlRequest ClassifyControlRequest(std::uint8_t requestType, std::uint8_t request);

// The data stage the machine answers a vendor read or GET_DEVICE_ID with, at most length bytes.
std::vector<std::uint8_t> AnswerControlRead(IMachine& machine, ControlRequest kind, std::uint16_t value,
                                            std::size_t length);

// Hands a vendor write's whole data stage (its 4-byte request block, then the data) to the
// machine. False, and the machine is not called, when the stage is shorter than the request block.
bool DeliverVendorWrite(IMachine& machine, std::uint16_t value, const std::vector<std::uint8_t>& dataStage);
