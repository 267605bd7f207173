/*
 * Checks the conversions between wide strings and the thread's narrow encoding, UTF-8 and UTF-16,
 * then the case-insensitive comparison, the wide formatter and the choice of the messages locale
 * from the environment. Where an encoding matters, a CThreadLocale is made before the calls and
 * covers them until the end of its scope. Expected texts are spelled as byte escapes and character
 * codes, so they do not depend on the encoding of the source. One wchar_t must hold any code
 * point, as on Linux, because single wide characters beyond U+FFFF are compared.
 */
#include <gtest/gtest.h>


#include "platform/text.h"
#include "tests/support/locale_variables.h"
#include "tests/support/thread_locale.h"

namespace {

// One text in both forms, so that a row is checked in both directions.
struct AnsiCase {
    const char* locale;
    std::string bytes;
    std::wstring wide;
};

TEST(TextTest, MachineTextIsDecodedAndEncodedInTheThreadsLocale)
{
    // The same two characters take six bytes in UTF-8 and four in EUC-JP, so the last two rows
    // pass only if the thread's locale picks the encoding.
    const AnsiCase cases[] = {
        {"C.UTF-8", "V310 B300", L"V310 B300"},
        {"ja_JP.UTF-8", "\xE6\xA9\x9F\xE6\xA2\xB0", L"\u6A5F\u68B0"},
        {"ja_JP.EUC-JP", "\xB5\xA1\xB3\xA3 V2", L"\u6A5F\u68B0 V2"},
    };
    for (const AnsiCase& c : cases) {
        CThreadLocale locale(c.locale);
        // A locale that is not installed ends the test here instead of showing up as a wrong
        // conversion.
        ASSERT_TRUE(locale.IsValid()) << c.locale << " (the test command generates it)";
        EXPECT_EQ(AnsiToWide(c.bytes.c_str(), c.bytes.size()), c.wide) << c.locale;
        EXPECT_EQ(WideToAnsi(c.wide), c.bytes) << c.locale;
    }
}

TEST(TextTest, DecodingStopsAtNulOrTheByteLimit)
{
    CThreadLocale locale("C.UTF-8");
    // The limit of nine covers "V310", the NUL and "junk", so it is the NUL that ends the text.
    EXPECT_EQ(AnsiToWide("V310\0junk", 9), L"V310");
    // Here no NUL comes within the limit: four of the nine bytes are taken.
    EXPECT_EQ(AnsiToWide("V310 B300", 4), L"V310");
    EXPECT_EQ(AnsiToWide(nullptr, 4), L"");
}

TEST(TextTest, UndecodableBytesBecomeReplacementCharactersAndDecodingGoesOn)
{
    CThreadLocale locale("ja_JP.UTF-8");
    // A stray continuation byte, and a sequence cut off by the byte limit.
    EXPECT_EQ(AnsiToWide("A\x80" "B", 3), L"A\uFFFD" L"B");
    // E6 opens a three-byte sequence but only A9 follows; each of the two bytes gives its own
    // U+FFFD, not one for the pair.
    EXPECT_EQ(AnsiToWide("A\xE6\xA9", 3), L"A\uFFFD\uFFFD");
}

TEST(TextTest, CharactersTheLocaleCannotEncodeBecomeQuestionMarks)
{
    CThreadLocale locale("ja_JP.EUC-JP");
    // \U takes exactly eight digits, so the B is a letter of its own. The one wide character
    // between A and B gives a single question mark.
    EXPECT_EQ(WideToAnsi(L"A\U0001F600B"), "A?B");
}

TEST(TextTest, Utf8IsIndependentOfTheLocale)
{
    // A locale that is not UTF-8 exposes any detour through it: U+6A5F would come out as B5 A1
    // instead of E6 A9 9F.
    CThreadLocale locale("ja_JP.EUC-JP");
    // Covers the sequence lengths of one, two, three and four bytes.
    EXPECT_EQ(WideToUtf8(L"A\u00E9\u6A5F\U0001F600"), "A\xC3\xA9\xE6\xA9\x9F\xF0\x9F\x98\x80");
    // A literal cannot name a lone surrogate, hence the cast. EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    // The first value past the last code point, U+10FFFF.
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToWide("A\xC3\xA9\xE6\xA9\x9F\xF0\x9F\x98\x80"), L"A\u00E9\u6A5F\U0001F600");
}

TEST(TextTest, CaseIsIgnoredOnlyInTheComparisonThatSaysSo)
{
    EXPECT_TRUE(EqualsIgnoringCase(L"KOVALTA TRV-61KZ", L"kovalta trv-61kz"));
    EXPECT_FALSE(EqualsIgnoringCase(L"KOVALTA TRV-61KZ", L"KOVALTA TRV-61K"));
    // Trailing blanks count; nothing is trimmed before comparing.
    EXPECT_FALSE(EqualsIgnoringCase(L"KOVALTA TRV-61KZ", L"KOVALTA TRV-61KZ "));
    EXPECT_TRUE(EqualsIgnoringCase(L"", L""));
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharactersAndDecodingGoesOn)
{
    // Literals are split after an escape when the next letter is a hex digit, since "\x80b" would
    // be read as one escape. The expected texts hold one U+FFFD for each rejected byte.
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
    // U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give
    // D83D and lower ten bits 0x200 give DE00. Eight wide characters thus become nine UTF-16
    // units.
    const std::wstring text = L"C:\\\u30D5\u30A1\u30A4\u30EB\U0001F600";
    const std::u16string utf16 = WideToUtf16(text);
    EXPECT_EQ(utf16, u"C:\\\u30D5\u30A1\u30A4\u30EB\xD83D\xDE00");
    EXPECT_EQ(Utf16ToWide(utf16), text);

    // A high surrogate without its low one and a low one without its high one are replaced singly,
    // and the b between them survives.
    EXPECT_EQ(Utf16ToWide(std::u16string{u'a', char16_t{0xD83D}, u'b', char16_t{0xDE00}}), L"a\uFFFDb\uFFFD");
    EXPECT_EQ(WideToUtf16(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), u"a\uFFFD");
}

TEST(FormatTextTest, FillsTheProgramsFormatsWithWideStringsAndNumbers)
{
    EXPECT_EQ(FormatText(L"ERROR %04X-%04X", 0x1A2B, 0x000C), L"ERROR 1A2B-000C");
    EXPECT_EQ(FormatText(L"ERROR %04X-%04X", 0x12, 0xAB), L"ERROR 0012-00AB");
    // %s takes a wide string here, whereas the standard wide printf functions expect a narrow one
    // for it.
    EXPECT_EQ(FormatText(L"Machine: %s\nVersion: %s\n\nThe firmware will be upgraded.", L"TRV-61KZ", L"V310"),
              L"Machine: TRV-61KZ\nVersion: V310\n\nThe firmware will be upgraded.");
    EXPECT_EQ(FormatText(L"Installing the firmware%s ...\n\nDo not disconnect the %s cable.", L"", L"USB"),
              L"Installing the firmware ...\n\nDo not disconnect the USB cable.");
}

TEST(FormatTextTest, TextConversionsKeepTheirFlagsWidthAndPrecision)
{
    EXPECT_EQ(FormatText(L"[%-6s|%5s|%.2s|%c|%3c|%-2c]", L"ab", L"cd", L"efgh", L'X', L'Y', L'Z'),
              L"[ab    |   cd|ef|X|  Y|Z ]");
    // A star takes its number from the arguments, ahead of the string: width 4 pads "ab",
    // precision 1 cuts "cd" to "c".
    EXPECT_EQ(FormatText(L"%*s|%.*s", 4, L"ab", 1, L"cd"), L"  ab|c");
    EXPECT_EQ(FormatText(L"%2$s %1$s", L"world", L"hello"), L"hello world");
    // Conversions that already name their length stay as written.
    EXPECT_EQ(FormatText(L"%ls %lc %ld", L"wide", L'w', 1234567890123L), L"wide w 1234567890123");
}

TEST(FormatTextTest, PercentSignsAreKeptAndTakeNoArgument)
{
    EXPECT_EQ(FormatText(L"100%%"), L"100%");
    // Only three conversions take an argument. "%%c" is a percent sign and a plain c, while "%%%s"
    // is a percent sign followed by a real %s.
    EXPECT_EQ(FormatText(L"%%s %s %%c %c %%%s", L"one", L'2', L"three"), L"%s one %c 2 %three");
    EXPECT_EQ(FormatText(L"no conversions"), L"no conversions");
}

TEST(FormatTextTest, LongTextsAreNotCut)
{
    // 8002 characters in all; the length comes from the argument here and from the format below.
    const std::wstring longArgument = std::wstring(5000, L'x') + L"\u6A5F\u68B0" + std::wstring(3000, L'y');
    EXPECT_EQ(FormatText(L"<%s>", longArgument.c_str()), L"<" + longArgument + L">");
    const std::wstring longFormat = std::wstring(9000, L'f') + L"%d";
    EXPECT_EQ(FormatText(longFormat.c_str(), 42), std::wstring(9000, L'f') + L"42");
}

TEST(FormatTextTest, JapaneseArgumentsPassIntactWhateverTheThreadsLocale)
{
    // The "C" locale has no Japanese characters, so the arguments must stay wide all the way
    // through.
    for (const char* name : {"C", "ja_JP.UTF-8", "ja_JP.EUC-JP"}) {
        CThreadLocale locale(name);
        ASSERT_TRUE(locale.IsValid()) << name << " (the test command generates it)";
        // "機体： %s" and "選択 %c" filled with "工作機械" and "中"
        EXPECT_EQ(FormatText(L"\u6A5F\u4F53\uFF1A %s / \u9078\u629E %c", L"\u5DE5\u4F5C\u6A5F\u68B0", L'\u4E2D'),
                  L"\u6A5F\u4F53\uFF1A \u5DE5\u4F5C\u6A5F\u68B0 / \u9078\u629E \u4E2D")
            << name;
        EXPECT_EQ(FormatText(L"%s", L"\U0001F600\u00A0"), L"\U0001F600\u00A0") << name;
    }
}

TEST(FormatTextTest, AnArgumentTheLocaleCannotDecodeGivesAnEmptyText)
{
    // A narrow string (%hs) is decoded in the thread's locale; no amount of room makes it fit.
    CThreadLocale locale("C.UTF-8");
    // FF occurs nowhere in valid UTF-8. The failure empties the whole result, including the
    // "before " that precedes it.
    EXPECT_EQ(FormatText(L"before %hs after", "\xFF\xFE"), L"");
    EXPECT_EQ(FormatText(L"%hs", "narrow"), L"narrow");
}

using UserLocaleTest = CLocaleVariablesTest;

TEST_F(UserLocaleTest, TheFirstSetAndNonEmptyVariableNamesTheLocale)
{
    // nullptr leaves a variable unset and "" sets it to nothing; both pass the choice on to the
    // next one, in the order LC_ALL, LC_MESSAGES, LANG. With "", "" and "ja" the answer is "ja",
    // taken as it stands, and with no usable variable it is empty.
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"ja_JP.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"},
        {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"},
        {"", "ja_JP.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"},
        {"", "", "ja", "ja"},
        {nullptr, nullptr, "C", "C"},
        {"", "", "", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // All three are given for each row, so no value is left over from the row before.
        SetLocaleVariables(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(GetUserMessagesLocale(), c.expected)
            << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lcMessages ? c.lcMessages : "(unset)") << " / "
            << (c.lang ? c.lang : "(unset)");
    }
}

} // namespace
