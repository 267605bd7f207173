#pragma once
// Firmware images laid out as the machine reads them, made to measure for the tests.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/crc32.h"

// An image with the unit marker (' ' main unit, 'C' changer), the kind and version field and
// total size given; body bytes count up, and the header carries their CRC-32.
inline std::vector<std::uint8_t> MakeTestImage(char unitMarker, const std::string& kindAndVersion,
                                               std::size_t size = 1000)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 50; i < size - 4; ++i) {
        image[i] = static_cast<std::uint8_t>(i);
    }
    std::copy_n("PUFE", 4, image.end() - 4);
    char header[51];
    std::snprintf(header, sizeof header, "PUF170604%cTRV-61KZ %-13s%08X%08zXB0", unitMarker, kindAndVersion.c_str(),
                  static_cast<unsigned>(ReferenceCrc32(image.data() + 50, size - 54)), size - 56);
    std::copy_n(header, 50, image.begin());
    return image;
}
