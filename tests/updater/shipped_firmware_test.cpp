/*
 * Checks the firmware images embedded in the program against a table of their sizes, header texts
 * and versions. The parameterized tests fetch an image by its resource id, confirm its size first
 * and then compare fields at fixed offsets, recompute the checksum and length, and read the
 * version from the header. A separate test confirms that the lookup refuses ids and types outside
 * the set.
 */
#include "resources/resource.h"
#include "updater/firmware_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/crc32.h"

namespace {

// 32 bytes of text, 8 of checksum, 8 of length and the 2 characters "B0".
constexpr std::size_t kHeaderLength = 50;
constexpr std::size_t kTrailerLength = 4;

struct ShippedImage {
    int resourceId;
    std::size_t size;
    std::string_view headerStart; // bytes 0 to 31
    std::wstring_view version;
};

const ShippedImage kShippedImages[] = {
    {129, 68472, "PUF170604 TRV-61KZ BOOT B300    ", L"B300"},
    {130, 314269, "PUF170604 TRV-61KZ MAIN V310    ", L"V310"},
    {131, 14630, "PUF170604CTRV-61KZ C BOOT B300  ", L"B300"},
    {132, 64982, "PUF170604CTRV-61KZ C MAIN V300  ", L"V300"},
};

void PrintTo(const ShippedImage& image, std::ostream* out)
{
    *out << "KFW " << image.resourceId;
}

std::string_view AsText(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string UpperHex8(std::uint32_t value)
{
    // Eight digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

class ShippedFirmwareTest : public testing::TestWithParam<ShippedImage> {
protected:
    std::span<const std::byte> Image() const
    {
        const auto image = FindResource(kFirmwareResourceType, GetParam().resourceId);
        // A missing resource becomes an empty span, which fails the size check at the start of the
        // tests.
        return image ? *image : std::span<const std::byte>();
    }
};

TEST_P(ShippedFirmwareTest, IsEmbeddedWithItsHeaderAndTrailer)
{
    const auto image = Image();
    // Must stop the test on a mismatch: taking the first 32 bytes of a shorter span is undefined.
    ASSERT_EQ(image.size(), GetParam().size);
    EXPECT_EQ(AsText(image.first(32)), GetParam().headerStart);
    EXPECT_EQ(AsText(image.subspan(48, 2)), "B0");
    EXPECT_EQ(AsText(image.last(kTrailerLength)), "PUFE");
}

TEST_P(ShippedFirmwareTest, ChecksumAndLengthFieldsAgreeWithTheBytes)
{
    const auto image = Image();
    ASSERT_EQ(image.size(), GetParam().size);
    const auto body = image.subspan(kHeaderLength, image.size() - kHeaderLength - kTrailerLength);
    EXPECT_EQ(AsText(image.subspan(32, 8)), UpperHex8(ReferenceCrc32(body)));
    // The field holds two less than the length of the body. For image 129, 68472 - 56 = 68416,
    // written as "00010B40", while its body has 68418 bytes.
    EXPECT_EQ(AsText(image.subspan(40, 8)), UpperHex8(static_cast<std::uint32_t>(image.size() - 56)));
}

TEST_P(ShippedFirmwareTest, HeaderGivesTheVersionToken)
{
    const auto image = Image();
    ASSERT_EQ(image.size(), GetParam().size);
    EXPECT_EQ(GetImageVersion(image.data(), image.size()), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(AllFour, ShippedFirmwareTest, testing::ValuesIn(kShippedImages),
    [](const testing::TestParamInfo<ShippedImage>& info) {
        return "KFW" + std::to_string(info.param.resourceId);
    });

TEST(ResourceLookup, GivesNothingForOtherIdsAndTypes)
{
    struct Unknown {
        std::string_view type;
        int id;
    };
    // The ids just below and above the range, and a valid id under another type.
    for (const auto& [type, id] : {Unknown{"KFW", 128}, Unknown{"KFW", 133}, Unknown{"BMP", 129}}) {
        EXPECT_FALSE(FindResource(type, id)) << type << " " << id;
    }
}

} // namespace
