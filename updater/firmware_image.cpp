#include "updater/firmware_image.h"

#include "platform/text.h"
#include "resources/resource.h"

namespace {

constexpr std::size_t kKindFieldEnd = 32;
constexpr std::size_t kVersionTokenLength = 4;

// Blanks, control characters and bytes 0x80 to 0xFF pad the kind field; a NUL ends the scan.
bool IsPadding(std::byte value)
{
    const auto code = std::to_integer<unsigned>(value);
    return code != 0 && (code <= 0x20 || code >= 0x80);
}

} // namespace

std::wstring GetImageVersion(const std::byte* image, std::size_t size)
{
    // An image too short for the kind field has no token to read.
    if (image == nullptr || size < kKindFieldEnd) {
        return {};
    }
    // Scans back over the padding. A header padded all the way down has no token; the scan then
    // stops with the token at offset 0 rather than read before the image.
    std::size_t tokenEnd = kKindFieldEnd;
    while (tokenEnd > kVersionTokenLength && IsPadding(image[tokenEnd - 1])) {
        --tokenEnd;
    }
    const auto* token = reinterpret_cast<const char*>(image + tokenEnd - kVersionTokenLength);
    return AnsiToWide(token, kVersionTokenLength);
}

FirmwareImage LoadFirmwareImage(const FirmwareImageRow& row)
{
    const auto resource = FindResource(kFirmwareResourceType, row.resourceId);
    FirmwareImage image;
    image.unitId = row.unitId;
    image.data = resource ? resource->data() : nullptr;
    image.size = resource ? static_cast<std::int32_t>(resource->size()) : 0;
    image.needsInstall = row.force;
    image.force = row.force;
    image.isMain = row.isMain;
    image.version = GetImageVersion(image.data, static_cast<std::size_t>(image.size));
    return image;
}
