#pragma once
// The firmware images the installer carries: one record per image, the fixed table they are
// loaded from, and the version token read from an image header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::int32_t kMainUnitId = 0;
inline constexpr std::int32_t kChangerUnitId = 1;

struct FirmwareImage {
    std::int32_t unitId = 0;
    const std::byte* data = nullptr;   // into the program's read-only data; null when missing
    std::int32_t size = 0;
    bool needsInstall = false;
    bool force = false;
    bool isMain = false;
    std::wstring version;
};

// One row of the image table.
struct FirmwareImageRow {
    std::int32_t unitId;
    int resourceId;
    bool force;
    bool isMain;
};

inline constexpr std::string_view kFirmwareResourceType = "KFW";

// In the order the images are compared and installed.
inline constexpr std::array<FirmwareImageRow, 4> kFirmwareImageTable = {{
    {kMainUnitId, 129, false, false},    // boot program of the main unit
    {kMainUnitId, 130, false, true},     // firmware of the main unit
    {kChangerUnitId, 131, false, false}, // boot program of the changer
    {kChangerUnitId, 132, false, true},  // firmware of the changer
}};

// The image of the row from the program's read-only data; its data null when the program carries
// none, and nothing marked for install but what the row forces.
FirmwareImage LoadFirmwareImage(const FirmwareImageRow& row);

// The row whose version is the install version named to the user.
inline constexpr std::size_t kInstallVersionRow = 1;

// The four-character version token at the end of the header's kind-and-version field (bytes 19
// to 31), converted from the thread's locale; empty for a null image and for one of fewer bytes
// than that field needs (32).
std::wstring GetImageVersion(const std::byte* image, std::size_t size);
