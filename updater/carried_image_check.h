#pragma once
// Whether the firmware images the program carries are still the ones the build checked and
// recorded, so that an install never starts with an image that cannot be sent whole.

#include <array>
#include <cstddef>
#include <optional>

#include "updater/firmware_image.h"

enum class ImageDamage {
    kMissing,        // the program lacks the image, or the build recorded none for its row
    kSizeDiffers,    // its length is not the recorded one
    kDigestDiffers,  // same length, other bytes
};

struct DamagedImage {
    std::size_t row;  // in the image table
    int resourceId;
    ImageDamage damage;
};

// The first image, in table order, that is not what the build recorded of it; nothing when all four
// are as built.
std::optional<DamagedImage> FindDamagedImage(const std::array<FirmwareImage, 4>& images);
