#pragma once
// What the machine reads in a firmware image: the 50-byte header ("PUF", unit marker, model name,
// kind and version token, the CRC-32 of the body, length field) and the "PUFE" trailer. The body
// itself is the maker's business.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class ImageKind { kBootProgram, kFirmware };

struct MachineImage {
    bool wellFormed = false;  // header, length field, trailer and the body's CRC-32 all in order
    std::string problem;      // the first thing found out of order; empty when well-formed
    int unit = -1;            // 0 main unit (blank marker), 1 changer ("C")
    ImageKind kind = ImageKind::kFirmware;
    std::string version;      // the four-character token at the end of the kind field
};

inline constexpr std::size_t kImageHeaderSize = 50;
inline constexpr std::size_t kImageTrailerSize = 4;
// The length field holds the total length minus this.
inline constexpr std::size_t kImageLengthBias = 56;
// The largest image the machine takes.
inline constexpr std::size_t kMaxImageSize = 16 * 1024 * 1024;

// The problem of an image whose header holds no length within kMaxImageSize.
inline constexpr const char* kNoUsableLength = "no usable length field";

MachineImage InspectImage(const std::vector<std::uint8_t>& image);

// The total length an image announces in its header, once the header's first 48 bytes are there;
// nothing when they are not there yet or hold no length within kMaxImageSize.
std::optional<std::size_t> AnnouncedImageLength(const std::uint8_t* header, std::size_t available);

const char* ImageKindName(ImageKind kind);
