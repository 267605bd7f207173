/*
 * Reads the fixed fields of an image's header and decides whether the image is in order.
 * InspectImage takes unit, kind and version from the header first, then has ProblemOf run its
 * checks in sequence and return the text of the first that fails. AnnouncedImageLength stands
 * apart from that, because it needs only the start of the header and can be asked while an image
 * is still arriving.
 */
#include "machine/machine_image.h"

#include <cstdio>
#include <cstring>

#include "machine/machine_event.h"
#include "platform/crc32.h"

namespace {

constexpr char kMagic[] = "PUF";
constexpr std::size_t kMagicSize = 3;
constexpr std::size_t kUnitMarkerOffset = 9;
constexpr std::size_t kModelNameOffset = 10;
constexpr char kModelName[] = "TRV-61KZ";
constexpr std::size_t kKindOffset = 19;
// One past the last byte, so the kind field is the 13 bytes 19 to 31.
constexpr std::size_t kKindEnd = 32;
constexpr std::size_t kBodyCrcOffset = 32;
constexpr std::size_t kLengthOffset = 40;
constexpr std::size_t kHexFieldDigits = 8;
constexpr char kTrailer[] = "PUFE";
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
    // Stopping four bytes into the field keeps the token inside it even when all is blank. With
    // "BOOT 0105    " the end moves from 32 to 28, and bytes 24 to 27 give "0105".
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

// Eight upper-case hexadecimal digits as a number; nothing when they are not.
std::optional<std::uint32_t> HexField(const std::uint8_t* field)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kHexFieldDigits; ++i) {
        const char digit = static_cast<char>(field[i]);
        const char* digits = "0123456789ABCDEF";
        // strchr also finds the string's terminator, so a zero byte would otherwise pass as a
        // digit of value 16.
        const char* found = digit != '\0' ? std::strchr(digits, digit) : nullptr;
        if (!found) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(found - digits);
    }
    return value;
}

std::string Hex8(std::uint32_t value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    return digits;
}

// Why the image is not one the machine can write, or empty when it is.
std::string ProblemOf(const std::vector<std::uint8_t>& image, int unit)
{
    // This check must come first: the later ones read fixed header offsets and subtract both sizes
    // from the image's size.
    if (image.size() < kImageHeaderSize + kImageTrailerSize) {
        return std::to_string(image.size()) + " bytes, shorter than a header and a trailer";
    }
    const std::uint8_t* header = image.data();
    if (std::memcmp(header, kMagic, kMagicSize) != 0) {
        return "no PUF at the start";
    }
    if (std::memcmp(header + kModelNameOffset, kModelName, std::strlen(kModelName)) != 0) {
        return "not for the TRV-61KZ";
    }
    if (unit < 0) {
        return "unknown unit marker";
    }
    const auto announced = AnnouncedImageLength(header, image.size());
    if (!announced) {
        return kNoUsableLength;
    }
    if (*announced != image.size()) {
        return std::to_string(image.size()) + " bytes where the header announces " + std::to_string(*announced);
    }
    if (std::memcmp(image.data() + image.size() - kImageTrailerSize, kTrailer, kImageTrailerSize) != 0) {
        return "no PUFE at the end";
    }
    const auto expected = HexField(header + kBodyCrcOffset);
    // The checksum covers only the bytes between header and trailer; in a 60-byte image those are
    // the 6 bytes from offset 50.
    const std::uint32_t actual = Crc32(header + kImageHeaderSize, image.size() - kImageHeaderSize - kImageTrailerSize);
    // An expected value that is empty differs from every number, so a field that is not
    // hexadecimal is reported here too, with its raw characters.
    if (expected != actual) {
        return "body CRC-32 " + Hex8(actual) + " where the header says " +
               std::string(reinterpret_cast<const char*>(header) + kBodyCrcOffset, kHexFieldDigits);
    }
    return {};
}

} // namespace

std::optional<std::size_t> AnnouncedImageLength(const std::uint8_t* header, std::size_t available)
{
    if (available < kLengthOffset + kHexFieldDigits) {
        return std::nullopt;
    }
    const auto length = HexField(header + kLengthOffset);
    // Taking the bias off the limit, rather than adding it to an unchecked length, keeps the sum
    // below within kMaxImageSize. A field of 000003E8 is 1000 and announces 1056 bytes.
    if (!length || *length > kMaxImageSize - kImageLengthBias) {
        return std::nullopt;
    }
    return *length + kImageLengthBias;
}

MachineImage InspectImage(const std::vector<std::uint8_t>& image)
{
    MachineImage facts;
    // The facts are filled in even when a later check fails, so a bad image can still be reported
    // with its unit and version. A shorter one keeps the defaults, unit -1 among them.
    if (image.size() >= kImageHeaderSize + kImageTrailerSize) {
        const std::uint8_t* header = image.data();
        facts.unit = UnitOfMarker(header[kUnitMarkerOffset]);
        facts.kind = KindFieldNamesBoot(header) ? ImageKind::kBootProgram : ImageKind::kFirmware;
        facts.version = VersionToken(header);
    }
    facts.problem = ProblemOf(image, facts.unit);
    facts.wellFormed = facts.problem.empty();
    return facts;
}

const char* ImageKindName(ImageKind kind)
{
    return kind == ImageKind::kBootProgram ? "boot program" : "firmware";
}
