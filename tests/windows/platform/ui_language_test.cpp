// Run once per language, with LANG naming it: Wine gives a program the UI language of LANG.
#include "platform/environment.h"
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

std::string LanguageOf(const std::string& locale)
{
    return locale.substr(0, locale.find_first_of("_.@"));
}

TEST(UserLanguageTest, TheMessagesLocaleIsTheUsersUiLanguage)
{
    const std::string locale = GetUserMessagesLocale();
    const std::string expected = LanguageOf(ReadEnvironmentVariable("LANG"));
    ASSERT_FALSE(expected.empty()) << "the test is run with LANG set";
    EXPECT_EQ(LanguageOf(locale), expected) << locale;
    EXPECT_NE(locale.find('_'), std::string::npos) << "language and territory: " << locale;
}

} // namespace
