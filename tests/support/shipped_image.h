#pragma once
// The firmware images the program carries, as tests hand them to a port.

#include <cstdint>

#include "platform/file.h"
#include "resources/resource.h"
#include "tests/support/bytes.h"
#include "updater/firmware_image.h"

// The bytes of the image with the resource id; empty when the program does not carry it.
inline Bytes ShippedImage(int resourceId)
{
    const auto image = FindResource(kFirmwareResourceType, resourceId);
    if (!image) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image->data());
    return Bytes(bytes, bytes + image->size());
}

// The bytes in a memory file, rewound, as the updater sends an image.
inline bool FillMemoryFile(CMemFile& file, const Bytes& bytes)
{
    if (!file.Write(bytes.data(), bytes.size())) {
        return false;
    }
    file.SeekToBegin();
    return true;
}
