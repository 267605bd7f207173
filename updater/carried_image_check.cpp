/*
 * Compares each carried image with the size and SHA-256 digest recorded for its resource ID and
 * stops at the first mismatch.
 */
#include "updater/carried_image_check.h"

#include <span>

#include "resources/firmware_image_record.h"

namespace {

std::optional<ImageDamage> FindDamage(const FirmwareImage& image, int resourceId)
{
    const auto record = FindFirmwareImageRecord(resourceId);
    if (!record || image.data == nullptr) {
        return ImageDamage::kMissing;
    }
    // Must precede the digest: the span takes its length from the record and would run past the
    // end of a shorter image.
    if (static_cast<std::size_t>(image.size) != record->size) {
        return ImageDamage::kSizeDiffers;
    }
    if (Sha256(std::span(image.data, record->size)) != record->sha256) {
        return ImageDamage::kDigestDiffers;
    }
    return std::nullopt;
}

} // namespace

std::optional<DamagedImage> FindDamagedImage(const std::array<FirmwareImage, 4>& images)
{
    for (std::size_t row = 0; row < images.size(); ++row) {
        const int resourceId = kFirmwareImageTable[row].resourceId;
        if (const auto damage = FindDamage(images[row], resourceId)) {
            return DamagedImage{row, resourceId, *damage};
        }
    }
    return std::nullopt;
}
