// The program's version resource (file_version_info_test.rc), read by the system, and the version
// information the program's About box and traces read, which takes it over the built-in block.
#include "platform/file_version_info.h"
#include "resources/version_info.h"

#include <gtest/gtest.h>

namespace {

struct SResourceValue {
    const wchar_t* path;
    const wchar_t* value;  // null: the resource has no such value
};

TEST(FileVersionInfoTest, TheProgramsResourceGivesItsValuesAsText)
{
    const std::optional<CFileVersionInfo> resource = CFileVersionInfo::ReadOwn();
    ASSERT_TRUE(resource.has_value());
    const SResourceValue cases[] = {
        {L"\\", L"2.5.7.1"},
        {L"\\VarFileInfo\\Translation", L"040904b0"},
        {L"\\StringFileInfo\\040904b0\\FileVersion", L"2.05"},
        {L"\\StringFileInfo\\040904b0\\LegalCopyright", L"Copyright (C) 1999 Test"},
        {L"\\StringFileInfo\\040904b0\\CompanyName", nullptr},
        {L"\\StringFileInfo\\041104b0\\FileVersion", nullptr},
    };
    for (const SResourceValue& expected : cases) {
        std::wstring value = L"untouched";
        EXPECT_EQ(resource->QueryValue(expected.path, value), expected.value != nullptr) << expected.path;
        if (expected.value != nullptr) {
            EXPECT_EQ(value, expected.value) << expected.path;
        }
    }
}

TEST(FileVersionInfoTest, TheProgramsVersionInformationIsItsResource)
{
    const std::optional<CVersionInfo> info = LoadOwnVersionInfo();
    ASSERT_TRUE(info.has_value());
    std::wstring copyright;
    EXPECT_TRUE(info->QueryStringValue(L"LegalCopyright", copyright));
    EXPECT_EQ(copyright, L"Copyright (C) 1999 Test");
    EXPECT_EQ(OwnFileVersion(), L"2.05");
    EXPECT_EQ(DisplayVersion(OwnFileVersion()), L"2.05");
}

} // namespace
