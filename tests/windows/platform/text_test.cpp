/*
 * Checks the text conversions, the formatter and the column counter against literal bytes and code
 * units. The ANSI cases run on a short-lived thread with its own locale, because those conversions
 * follow the calling thread's code page. The UTF-8, UTF-16, formatting and width cases need no
 * locale and run on the test's own thread.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/win32/windows_api.h"

namespace {

constexpr LCID kJapanese = 0x0411;
constexpr LCID kEnglish = 0x0409;

// Runs the work on a thread of its own whose locale (and so its ANSI code page) is the one given.
template <typename Work>
void OnThreadOfLocale(LCID locale, Work work)
{
    // The thread's locale goes away with the thread, so the test's own thread keeps its locale.
    // The join lets the lambda hold locale and work by reference.
    std::thread([&] {
        // A failed assertion here leaves only the lambda: the work is skipped, the thread still
        // ends and is joined, and the test counts as failed.
        ASSERT_TRUE(SetThreadLocale(locale));
        work();
    }).join();
}

TEST(WindowsTextTest, JapaneseTextIsShiftJisInAJapaneseThreadAndBack)
{
    const std::wstring japanese = L"\u65E5\u672C\u8A9E V310";  // 日本語
    // Each of the three characters takes two bytes in Shift-JIS, while the ASCII tail keeps one
    // byte per character.
    const std::string shiftJis = "\x93\xFA\x96\x7B\x8C\xEA V310";
    OnThreadOfLocale(kJapanese, [&] {
        EXPECT_EQ(WideToAnsi(japanese), shiftJis);
        EXPECT_EQ(AnsiToWide(shiftJis.c_str(), 256), japanese);
        // The limit counts bytes, not characters: four bytes hold the first two characters, and
        // the third is left out.
        EXPECT_EQ(AnsiToWide(shiftJis.c_str(), 4), L"\u65E5\u672C") << "stops at the byte limit";
    });
}

TEST(WindowsTextTest, TheCodePageIsTheCallingThreadsOwn)
{
    const std::wstring japanese = L"\u65E5\u672C";
    OnThreadOfLocale(kEnglish, [&] {
        EXPECT_EQ(WideToAnsi(japanese), "??");
        EXPECT_EQ(WideToAnsi(L"caf\u00E9"), "caf\xE9");
        // Byte 93 is a lead byte in Shift-JIS but a left double quotation mark in Windows-1252, so
        // two bytes give two characters here and one in a Japanese thread.
        EXPECT_EQ(AnsiToWide("\x93\xFA", 2), L"\u201C\u00FA") << "the same bytes are Windows-1252 here";
    });
}

TEST(WindowsTextTest, ACharacterTheCodePageLacksBecomesAQuestionMarkNotALookAlike)
{
    // U+0101 is an "a" with a macron, which a best-fit conversion would turn into a plain "a"; the
    // expected "?" shows that no such substitute is made.
    OnThreadOfLocale(kEnglish, [] { EXPECT_EQ(WideToAnsi(L"\u0101\u2200x"), "??x"); });
}

TEST(WindowsTextTest, DecodingStopsAtTheFirstNul)
{
    const char text[] = "ab\0cd";
    // sizeof counts six bytes, the terminator included, so the limit alone would let "cd" through;
    // the NUL at index 2 ends the text.
    EXPECT_EQ(AnsiToWide(text, sizeof text), L"ab");
    EXPECT_EQ(AnsiToWide(nullptr, 10), L"");
    EXPECT_EQ(WideToAnsi(L""), "");
}

TEST(WindowsTextTest, WideTextIsUtf16WithSurrogatePairs)
{
    const std::wstring grinning = {wchar_t(0xD83D), wchar_t(0xDE00)};  // U+1F600
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), grinning);
    // The literal is split before "a" because a hex escape takes every hex digit after it, and "a"
    // is one.
    EXPECT_EQ(WideToUtf8(grinning + L"a"), "\xF0\x9F\x98\x80" "a");
    EXPECT_EQ(WideToUtf16(grinning), u"\U0001F600");
    EXPECT_EQ(Utf16ToWide(u"\U0001F600"), grinning);
}

TEST(WindowsTextTest, UnpairedSurrogatesBecomeReplacementCharacters)
{
    // A high half alone, a low half first, and two halves parted by a letter: each stray unit
    // gives one U+FFFD (EF BF BD), and the letters stay.
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {{wchar_t(0xD83D)}, "\xEF\xBF\xBD"},
        {{wchar_t(0xDE00), L'a'}, "\xEF\xBF\xBD" "a"},
        {{wchar_t(0xD83D), L'a', wchar_t(0xDE00)}, "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        // The UTF-16 route has to replace the same units, so its result is compared with the
        // expected UTF-8 decoded to wide text.
        EXPECT_EQ(Utf16ToWide(std::u16string(c.wide.begin(), c.wide.end())), Utf8ToWide(c.utf8));
    }
}

TEST(WindowsTextTest, FormattedTextsAreNeitherCutNorMisread)
{
    // The result is 607 characters long: the bracket, 600 letters and the six characters after
    // them.
    const std::wstring longName(600, L'x');
    EXPECT_EQ(FormatText(L"[%s] %d %c", longName.c_str(), 42, L'z'), L"[" + longName + L"] 42 z");
    EXPECT_EQ(FormatText(L"ERROR %04X-%04X", 0x12u, 0xABCDu), L"ERROR 0012-ABCD");
    EXPECT_EQ(FormatText(L"%s", L"\u65E5\u672C"), L"\u65E5\u672C");
}

TEST(WindowsTextTest, EastAsianWideCharactersTakeTwoColumns)
{
    // Width goes by character, not by code unit: two ideographs and "ab" make 2 + 2 + 1 + 1 = 6,
    // and a surrogate pair makes 2 in all, not 2 for each half.
    const struct {
        std::wstring text;
        int width;
    } cases[] = {
        {L"abc", 3},
        {L"\u65E5\u672Cab", 6},       // ideographs
        {L"\u3042\u30A2", 4},         // hiragana, katakana
        {L"\uFF71", 1},               // half-width katakana
        {L"\uFF21", 2},               // full-width Latin
        {{wchar_t(0xD83D), wchar_t(0xDE00)}, 2},
        {L"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << WideToUtf8(c.text);
    }
}

} // namespace
