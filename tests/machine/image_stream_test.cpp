// Images put together from a byte stream, and what the machine reads in an image header.

#include "machine/image_stream.h"

#include <gtest/gtest.h>

#include "machine/machine_image.h"
#include "tests/machine/test_images.h"

namespace {

// The image is 300 bytes and 303 are appended. The length announced in the header ends the image,
// so the last three bytes are dropped. TakeImage() also puts the stream back to kEmpty, ready for
// the next image.
TEST(ImageStreamTest, BytesAfterTheAnnouncedEndAreNotPartOfTheImage)
{
    std::vector<std::uint8_t> bytes = MakeTestImage(' ', "MAIN V310", 300);
    const std::vector<std::uint8_t> image = bytes;
    bytes.insert(bytes.end(), {1, 2, 3});
    CImageStream stream;
    EXPECT_EQ(stream.Append(bytes.data(), bytes.size()), StreamState::kComplete);
    EXPECT_EQ(stream.TakeImage(), image);
    EXPECT_EQ(stream.GetState(), StreamState::kEmpty);
}

// The length field is eight hex digits from offset 40, and 'z' is not one. The header is judged
// once all 50 bytes are there, so byte 49 still leaves the stream receiving and byte 50 refuses
// it. After that even a whole image is refused until Reset().
TEST(ImageStreamTest, HeaderWithoutALengthRefusesTheStreamUntilReset)
{
    std::vector<std::uint8_t> bytes = MakeTestImage(' ', "MAIN V310", 300);
    bytes[40] = 'z';
    CImageStream stream;
    EXPECT_EQ(stream.Append(bytes.data(), 49), StreamState::kReceiving);
    EXPECT_EQ(stream.Append(bytes.data() + 49, 1), StreamState::kRefused);
    EXPECT_EQ(stream.Append(bytes.data(), bytes.size()), StreamState::kRefused);
    stream.Reset();
    // 300 is 0000012C in the field, so '0' is the digit that was overwritten.
    bytes[40] = '0';
    EXPECT_EQ(stream.Append(bytes.data(), bytes.size()), StreamState::kComplete);
}

TEST(ImageStreamTest, AnnouncedLengthBeyondTheLargestImageIsRefused)
{
    std::vector<std::uint8_t> bytes = MakeTestImage(' ', "MAIN V310", 300);
    // These are valid hex digits, so the refusal comes from the size they announce, 4294967295
    // bytes, and not from their form.
    std::copy_n("FFFFFFFF", 8, bytes.begin() + 40);
    CImageStream stream;
    EXPECT_EQ(stream.Append(bytes.data(), bytes.size()), StreamState::kRefused);
}

struct HeaderCase {
    char marker;
    const char* kindAndVersion;
    int unit;
    ImageKind kind;
    const char* version;
};

class ImageHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ImageHeaderTest, UnitKindAndVersionComeFromTheHeader)
{
    const MachineImage image = InspectImage(MakeTestImage(GetParam().marker, GetParam().kindAndVersion));
    EXPECT_TRUE(image.wellFormed);
    EXPECT_EQ(image.unit, GetParam().unit);
    EXPECT_EQ(image.kind, GetParam().kind);
    EXPECT_EQ(image.version, GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ImageHeaderTest,
                         ::testing::Values(HeaderCase{' ', "BOOT B300", 0, ImageKind::kBootProgram, "B300"},
                                           HeaderCase{' ', "MAIN V310", 0, ImageKind::kFirmware, "V310"},
                                           HeaderCase{'C', "C BOOT B300", 1, ImageKind::kBootProgram, "B300"},
                                           HeaderCase{'C', "C MAIN V300", 1, ImageKind::kFirmware, "V300"}));

TEST(ImageCheckTest, ImageWhoseLengthFieldDisagreesWithItsSizeIsMalformed)
{
    std::vector<std::uint8_t> image = MakeTestImage(' ', "MAIN V310", 300);
    // The extra byte goes in before the four-byte trailer, so the image still ends correctly and
    // the size alone is wrong: 301 bytes against 300 announced.
    image.insert(image.end() - 4, 0);
    EXPECT_FALSE(InspectImage(image).wellFormed);
    // 53 bytes are one too few for the 50-byte header and the trailer together.
    EXPECT_FALSE(InspectImage(std::vector<std::uint8_t>(image.begin(), image.begin() + 53)).wellFormed);
}

} // namespace
