#include "updater/firmware_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::FieldsAre;

struct HeaderCase {
    std::string name;
    std::string headerStart; // bytes 0 to 31
    std::wstring version;
};

void PrintTo(const HeaderCase& headerCase, std::ostream* out)
{
    *out << headerCase.name;
}

// The first bytes of a header, in a buffer of exactly their size so that a read outside it shows
// under AddressSanitizer.
std::vector<std::byte> HeaderBytes(const std::string& headerStart)
{
    std::vector<std::byte> bytes(headerStart.size());
    for (std::size_t i = 0; i < headerStart.size(); ++i) {
        bytes[i] = static_cast<std::byte>(headerStart[i]);
    }
    return bytes;
}

class ImageVersionTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(ImageVersionTest, IsTakenFromTheEndOfTheKindField)
{
    ASSERT_EQ(GetParam().headerStart.size(), 32u);
    const auto header = HeaderBytes(GetParam().headerStart);
    EXPECT_EQ(GetImageVersion(header.data(), header.size()), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Headers, ImageVersionTest,
    testing::Values(
        HeaderCase{"TwoTrailingBlanks", "PUF170604CTRV-61KZ C MAIN V300  ", L"V300"},
        HeaderCase{"FourTrailingBlanks", "PUF170604 TRV-61KZ MAIN V310    ", L"V310"},
        HeaderCase{"TrailingHighBytes", "PUF170604CTRV-61KZ C MAIN V300\x80\xFF"s, L"V300"},
        HeaderCase{"TrailingControlCharacters", "PUF170604 TRV-61KZ BOOT B300\t\x01\x1F "s, L"B300"},
        HeaderCase{"LastByteNotBlank", "PUF170604 TRV-61KZ BOOT B300V301", L"V301"},
        // The scan stops at the NUL; the text ends there.
        HeaderCase{"LastByteNul", "PUF170604 TRV-61KZ BOOT B300V30\0"s, L"V30"},
        HeaderCase{"AllBlankFromByte4", "PUF1" + std::string(28, ' '), L"PUF1"},
        // Nothing but padding: the scan stops with the token at offset 0.
        HeaderCase{"AllBlank", std::string(32, ' '), L"    "}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(ImageVersion, IsEmptyForAMissingImage)
{
    EXPECT_EQ(GetImageVersion(nullptr, 50), L"");
}

// An image cut short before the end of its kind field has no token, and nothing after its last
// byte is read (the buffers are exactly as long as the image).
TEST(ImageVersion, IsEmptyForAnImageTooShortForTheKindField)
{
    const std::string header = "PUF170604 TRV-61KZ MAIN V310    ";
    for (std::size_t size : {0u, 1u, 28u, 31u}) {
        const auto image = HeaderBytes(header.substr(0, size));
        EXPECT_EQ(GetImageVersion(image.data(), image.size()), L"") << size << " bytes";
    }
    EXPECT_EQ(GetImageVersion(HeaderBytes(header).data(), header.size()), L"V310");
}

TEST(FirmwareImageTable, ListsTheFourImagesInInstallOrder)
{
    EXPECT_THAT(kFirmwareImageTable,
        ElementsAre(FieldsAre(0, 129, false, false), FieldsAre(0, 130, false, true),
            FieldsAre(1, 131, false, false), FieldsAre(1, 132, false, true)));
    EXPECT_EQ(kFirmwareImageTable[kInstallVersionRow].resourceId, 130);
}

} // namespace
