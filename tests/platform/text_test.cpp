#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/thread_locale.h"

namespace {

struct AnsiCase {
    const char* locale;
    std::string bytes;
    std::wstring wide;
};

TEST(TextTest, MachineTextIsDecodedAndEncodedInTheThreadsLocale)
{
    const AnsiCase cases[] = {
        {"C.UTF-8", "V310 B300", L"V310 B300"},
        {"ja_JP.UTF-8", "\xE6\xA9\x9F\xE6\xA2\xB0", L"\u6A5F\u68B0"},
        {"ja_JP.EUC-JP", "\xB5\xA1\xB3\xA3 V2", L"\u6A5F\u68B0 V2"},
    };
    for (const AnsiCase& c : cases) {
        CThreadLocale locale(c.locale);
        ASSERT_TRUE(locale.IsValid()) << c.locale << " (the test command generates it)";
        EXPECT_EQ(AnsiToWide(c.bytes.c_str(), c.bytes.size()), c.wide) << c.locale;
        EXPECT_EQ(WideToAnsi(c.wide), c.bytes) << c.locale;
    }
}

TEST(TextTest, DecodingStopsAtNulOrTheByteLimit)
{
    CThreadLocale locale("C.UTF-8");
    EXPECT_EQ(AnsiToWide("V310\0junk", 9), L"V310");
    EXPECT_EQ(AnsiToWide("V310 B300", 4), L"V310");
    EXPECT_EQ(AnsiToWide(nullptr, 4), L"");
}

TEST(TextTest, UndecodableBytesBecomeReplacementCharactersAndDecodingGoesOn)
{
    CThreadLocale locale("ja_JP.UTF-8");
    // A stray continuation byte, and a sequence cut off by the byte limit.
    EXPECT_EQ(AnsiToWide("A\x80" "B", 3), L"A\uFFFD" L"B");
    EXPECT_EQ(AnsiToWide("A\xE6\xA9", 3), L"A\uFFFD\uFFFD");
}

TEST(TextTest, CharactersTheLocaleCannotEncodeBecomeQuestionMarks)
{
    CThreadLocale locale("ja_JP.EUC-JP");
    EXPECT_EQ(WideToAnsi(L"A\U0001F600B"), "A?B");
}

TEST(TextTest, Utf8IsIndependentOfTheLocale)
{
    CThreadLocale locale("ja_JP.EUC-JP");
    EXPECT_EQ(WideToUtf8(L"A\u00E9\u6A5F\U0001F600"), "A\xC3\xA9\xE6\xA9\x9F\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToWide("A\xC3\xA9\xE6\xA9\x9F\xF0\x9F\x98\x80"), L"A\u00E9\u6A5F\U0001F600");
}

TEST(TextTest, CaseIsIgnoredOnlyInTheComparisonThatSaysSo)
{
    EXPECT_TRUE(EqualsIgnoringCase(L"KOVALTA TRV-61KZ", L"kovalta trv-61kz"));
    EXPECT_FALSE(EqualsIgnoringCase(L"KOVALTA TRV-61KZ", L"KOVALTA TRV-61K"));
    EXPECT_FALSE(EqualsIgnoringCase(L"KOVALTA TRV-61KZ", L"KOVALTA TRV-61KZ "));
    EXPECT_TRUE(EqualsIgnoringCase(L"", L""));
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharactersAndDecodingGoesOn)
{
    const struct {
        const char* bytes;
        const wchar_t* text;
    } cases[] = {
        {"a\x80" "b", L"a\uFFFDb"},             // stray continuation byte
        {"\xC0\xAF", L"\uFFFD\uFFFD"},         // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE6\xA9", L"\uFFFD\uFFFD"},         // cut short at the end
        {"\xE6" "a", L"\uFFFDa"},                // cut short by a plain byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.text) << c.bytes;
    }
}


TEST(TextTest, Utf16RoundTripsEveryPlaneAndMarksBrokenSurrogates)
{
    const std::wstring text = L"C:\\\u30D5\u30A1\u30A4\u30EB\U0001F600";
    const std::u16string utf16 = WideToUtf16(text);
    EXPECT_EQ(utf16, u"C:\\\u30D5\u30A1\u30A4\u30EB\xD83D\xDE00");
    EXPECT_EQ(Utf16ToWide(utf16), text);

    EXPECT_EQ(Utf16ToWide(std::u16string{u'a', char16_t{0xD83D}, u'b', char16_t{0xDE00}}), L"a\uFFFDb\uFFFD");
    EXPECT_EQ(WideToUtf16(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), u"a\uFFFD");
}

} // namespace
