#include "machine/machine_image.h"

#include <cstring>

namespace {

constexpr std::size_t kUnitMarkerOffset = 9;
constexpr std::size_t kModelNameOffset = 10;
constexpr char kModelName[] = "TRV-61KZ";
constexpr std::size_t kKindOffset = 19;
constexpr std::size_t kKindEnd = 32;
constexpr std::size_t kLengthOffset = 40;
constexpr std::size_t kLengthDigits = 8;
constexpr char kTrailer[] = "PUFE";
constexpr std::size_t kTrailerSize = 4;
constexpr std::size_t kTokenSize = 4;

int UnitOfMarker(std::uint8_t marker)
{
    switch (marker) {
    case ' ':
        return 0;
    case 'C':
        return 1;
    default:
        return -1;
    }
}

// The token ends at the last byte of the kind field that is neither blank nor a control byte.
std::string VersionToken(const std::uint8_t* header)
{
    std::size_t end = kKindEnd;
    while (end > kKindOffset + kTokenSize && header[end - 1] <= ' ') {
        --end;
    }
    return std::string(reinterpret_cast<const char*>(header) + end - kTokenSize, kTokenSize);
}

bool KindFieldNamesBoot(const std::uint8_t* header)
{
    const std::string field(reinterpret_cast<const char*>(header) + kKindOffset, kKindEnd - kKindOffset);
    return field.find("BOOT") != std::string::npos;
}

} // namespace

std::optional<std::size_t> AnnouncedImageLength(const std::uint8_t* header, std::size_t available)
{
    if (available < kLengthOffset + kLengthDigits) {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (std::size_t i = kLengthOffset; i < kLengthOffset + kLengthDigits; ++i) {
        const char digit = static_cast<char>(header[i]);
        const char* digits = "0123456789ABCDEF";
        const char* found = digit != '\0' ? std::strchr(digits, digit) : nullptr;
        if (!found) {
            return std::nullopt;
        }
        length = length * 16 + static_cast<std::size_t>(found - digits);
    }
    if (length > kMaxImageSize - kImageLengthBias) {
        return std::nullopt;
    }
    return length + kImageLengthBias;
}

MachineImage InspectImage(const std::vector<std::uint8_t>& image)
{
    MachineImage facts;
    if (image.size() < kImageHeaderSize + kTrailerSize) {
        return facts;
    }
    const std::uint8_t* header = image.data();
    facts.unit = UnitOfMarker(header[kUnitMarkerOffset]);
    facts.kind = KindFieldNamesBoot(header) ? ImageKind::kBootProgram : ImageKind::kFirmware;
    facts.version = VersionToken(header);
    const bool modelMatches = std::memcmp(header + kModelNameOffset, kModelName, std::strlen(kModelName)) == 0;
    const bool trailerMatches = std::memcmp(image.data() + image.size() - kTrailerSize, kTrailer, kTrailerSize) == 0;
    facts.wellFormed = modelMatches && trailerMatches && facts.unit >= 0 &&
                       AnnouncedImageLength(header, image.size()) == image.size();
    return facts;
}

const char* ImageKindName(ImageKind kind)
{
    return kind == ImageKind::kBootProgram ? "boot program" : "firmware";
}
