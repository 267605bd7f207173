/*
 * Hands the firmware images carried as resources to FindDamagedImage, first intact and then
 * changed in one known way, and checks the row and kind of damage reported. The images only point
 * at their bytes and do not own them. Damage is therefore done to a copy held by the test, which
 * must live until the check has run.
 */
#include "updater/carried_image_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <vector>

#include "resources/resource.h"

namespace {

using ImageTable = std::array<FirmwareImage, 4>;

// The images as the updater loads them: pointing into the program's own data.
ImageTable ShippedImages()
{
    ImageTable images;
    for (std::size_t row = 0; row < images.size(); ++row) {
        const auto resource = FindResource(kFirmwareResourceType, kFirmwareImageTable[row].resourceId);
        // A resource that is not found leaves its row as default-constructed, which the first test
        // catches by its null data pointer.
        if (resource) {
            images[row].data = resource->data();
            images[row].size = static_cast<std::int32_t>(resource->size());
        }
    }
    return images;
}

std::vector<std::byte> CopyOf(const FirmwareImage& image)
{
    return std::vector<std::byte>(image.data, image.data + image.size);
}

// Stores a bare pointer, so the vector must neither be destroyed nor resized while the image is in
// use.
void PointAt(FirmwareImage& image, const std::vector<std::byte>& bytes)
{
    image.data = bytes.data();
    image.size = static_cast<std::int32_t>(bytes.size());
}

enum class Change { kByteFlippedInHeader, kByteFlippedInBody, kLastByteFlipped, kCutShort, kGrown, kMissing };

struct DamageCase {
    std::size_t row;
    Change change;
    ImageDamage expected;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << "row " << c.row << " change " << static_cast<int>(c.change);
}

// Applies the change to a copy of the image, which the image then points at.
void Damage(FirmwareImage& image, Change change, std::vector<std::byte>& copy)
{
    copy = CopyOf(image);
    switch (change) {
    case Change::kByteFlippedInHeader:
        // Needs an image of more than 20 bytes. Like the other flips it uses a nonzero mask, so
        // the byte is certain to change while the size stays the same.
        copy[20] ^= std::byte{0x01};
        break;
    case Change::kByteFlippedInBody:
        copy[copy.size() / 2] ^= std::byte{0x80};
        break;
    case Change::kLastByteFlipped:
        copy.back() ^= std::byte{0xFF};
        break;
    case Change::kCutShort:
        copy.pop_back();
        break;
    case Change::kGrown:
        copy.push_back(std::byte{0});
        break;
    case Change::kMissing:
        image = FirmwareImage();
        // Returns early, because pointing the image at the copy would bring the missing data back.
        return;
    }
    PointAt(image, copy);
}

TEST(CarriedImageCheck, TheShippedImagesAreAsBuilt)
{
    const ImageTable images = ShippedImages();
    for (const FirmwareImage& image : images) {
        ASSERT_NE(image.data, nullptr);
    }
    EXPECT_EQ(FindDamagedImage(images), std::nullopt);
}

TEST(CarriedImageCheck, TheBytesCountNotWhereTheyLie)
{
    ImageTable images = ShippedImages();
    std::vector<std::vector<std::byte>> copies;
    for (FirmwareImage& image : images) {
        // Growing the outer vector moves the inner ones, which keep their heap buffers, so
        // pointers taken in earlier rounds remain valid.
        copies.push_back(CopyOf(image));
        PointAt(image, copies.back());
    }
    EXPECT_EQ(FindDamagedImage(images), std::nullopt);
}

class CarriedImageDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(CarriedImageDamageTest, IsFoundInItsRow)
{
    ImageTable images = ShippedImages();
    std::vector<std::byte> copy;
    Damage(images[GetParam().row], GetParam().change, copy);
    const auto damaged = FindDamagedImage(images);
    ASSERT_TRUE(damaged.has_value());
    EXPECT_EQ(damaged->row, GetParam().row);
    EXPECT_EQ(damaged->resourceId, kFirmwareImageTable[GetParam().row].resourceId);
    EXPECT_EQ(damaged->damage, GetParam().expected);
}

// A flipped byte keeps the size and shows only in the digest. One byte fewer or more is reported
// as a size difference, although the digest would differ too.
INSTANTIATE_TEST_SUITE_P(EveryRow, CarriedImageDamageTest, testing::ValuesIn(std::vector<DamageCase>{
    {0, Change::kByteFlippedInHeader, ImageDamage::kDigestDiffers},
    {0, Change::kMissing, ImageDamage::kMissing},
    {1, Change::kByteFlippedInBody, ImageDamage::kDigestDiffers},
    {1, Change::kCutShort, ImageDamage::kSizeDiffers},
    {2, Change::kLastByteFlipped, ImageDamage::kDigestDiffers},
    {2, Change::kGrown, ImageDamage::kSizeDiffers},
    {3, Change::kByteFlippedInBody, ImageDamage::kDigestDiffers},
    {3, Change::kCutShort, ImageDamage::kSizeDiffers},
    {3, Change::kMissing, ImageDamage::kMissing},
}));

TEST(CarriedImageCheck, TheFirstDamagedRowIsNamed)
{
    ImageTable images = ShippedImages();
    std::vector<std::byte> changer;
    std::vector<std::byte> main;
    // Row 3 is damaged before row 1, yet row 1 is expected: the order of the table decides, not
    // the order of the damage. Each image needs its own buffer, since both must stay valid
    // together.
    Damage(images[3], Change::kCutShort, changer);
    Damage(images[1], Change::kByteFlippedInBody, main);
    const auto damaged = FindDamagedImage(images);
    ASSERT_TRUE(damaged.has_value());
    EXPECT_EQ(damaged->row, 1u);
    EXPECT_EQ(damaged->damage, ImageDamage::kDigestDiffers);
}

} // namespace
