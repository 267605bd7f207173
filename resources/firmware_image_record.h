#pragma once
// What the build recorded of each firmware image (type KFW) it embedded, after checking the image's
// header mark, trailer and length field.

#include <cstddef>
#include <optional>

#include "platform/sha256.h"

struct FirmwareImageRecord {
    int resourceId;
    std::size_t size;
    Sha256Digest sha256;
};

// The record of the firmware image with the resource id; nothing when the build embedded none.
std::optional<FirmwareImageRecord> FindFirmwareImageRecord(int resourceId);
