#pragma once
// Firmware images laid out as the machine reads them, made to measure for the tests.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An image with the unit marker (' ' main unit, 'C' changer), the kind and version field and
// total size given; body bytes count up.
inline std::vector<std::uint8_t> MakeTestImage(char unitMarker, const std::string& kindAndVersion,
                                               std::size_t size = 1000)
{
    char header[51];
    std::snprintf(header, sizeof header, "PUF170604%cTRV-61KZ %-13s0123ABCD%08zXB0", unitMarker,
                  kindAndVersion.c_str(), size - 56);
    std::vector<std::uint8_t> image(header, header + 50);
    for (std::size_t i = image.size(); i < size - 4; ++i) {
        image.push_back(static_cast<std::uint8_t>(i));
    }
    for (const char c : std::string("PUFE")) {
        image.push_back(static_cast<std::uint8_t>(c));
    }
    return image;
}
