/*
 * Checks the string table in English and Japanese: which ids have a text, some exact wordings, the
 * printf conversions, the choice of language from the locale, and the button names quoted in
 * texts. The id set is the common reference: the first test holds it equal to the table's ids from
 * 10000 to 10599, and later loops walk it instead of the table. Most tests fetch texts for a
 * stated language through Load, while the locale tests set environment variables and let the
 * program choose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "resources/string_table.h"
#include "tests/support/locale_variables.h"

namespace {

// An id added to the table or taken out of it within the scanned range must be changed here too,
// or the first test fails. Being listed also puts a text under the later loops: it may hold no
// no-break space, it must have the expected conversions, and any bracketed word in it must be a
// button's label.
const std::set<int> kTableIds = {10100, 10101, 10102, 10103, 10105, 10106, 10107, 10108, 10120, 10121,
                                 10122, 10123, 10124,
                                 // a lock file that cannot be opened
                                 10125, 10126, 10127, 10128, 10129, 10130, 10131,
                                 10151, 10152, 10153, 10154, 10155, 10156,
                                 10160, 10161, 10162, 10163, 10164, 10165, 10166, 10167,
                                 // why the machine cannot be reached
                                 10170, 10171, 10172, 10173, 10174, 10175, 10176, 10177, 10178, 10179,
                                 // a carried firmware image that is damaged; why the computer is kept awake
                                 10180, 10181,
                                 // an install that failed where the machine reported nothing
                                 10185, 10186, 10187, 10188,
                                 // the terminal front end's own
                                 10200, 10201, 10202, 10203, 10204, 10205, 10206, 10207, 10208, 10209,
                                 10210, 10211, 10212, 10213, 10214, 10215, 10216, 10217, 10218, 10219,
                                 10220, 10221, 10222, 10223, 10224, 10225, 10226, 10227, 10228, 10229,
                                 10230, 10231, 10232, 10233, 10234, 10235, 10236, 10237, 10238, 10239,
                                 10240, 10241, 10242,
                                 10260, 10261, 10262, 10263, 10264,
                                 // the installer's version and its images
                                 10280, 10281, 10282,
                                 // the setup command
                                 10300, 10301, 10302, 10303, 10304, 10305, 10306, 10307, 10308, 10309,
                                 10310, 10311, 10312, 10313, 10314, 10315,
                                 // install --all
                                 10340, 10341, 10342, 10343, 10344, 10345, 10346, 10347, 10348, 10349,
                                 10350, 10351, 10352, 10353, 10354, 10355, 10356, 10357, 10358, 10359,
                                 10360, 10361,
                                 // the commands that do not exist on Windows
                                 10400, 10401,
                                 // traces: the trace file, a missing file name, and the trace commands
                                 10500, 10501,
                                 10510, 10511, 10512, 10513, 10514, 10515, 10516, 10517, 10518, 10519,
                                 10520, 10521, 10522, 10523, 10524, 10525, 10526, 10527, 10528, 10529,
                                 10530, 10531, 10532, 10533, 10534, 10535, 10536, 10537, 10538, 10539,
                                 10540, 10541, 10542, 10543, 10544, 10545, 10546, 10547, 10548, 10549};

// A language added here also needs a branch in NameOf, which reports everything but Japanese as
// English.
constexpr Language kLanguages[] = {Language::kEnglish, Language::kJapanese};

const char* NameOf(Language language)
{
    return language == Language::kJapanese ? "Japanese" : "English";
}

// A missing text is recorded as a failure but does not stop the test, because the fatal assertions
// need a function that returns void. The caller then goes on with whatever LoadString left in the
// text, which the first test requires to be empty.
std::wstring Load(int id, Language language)
{
    std::wstring text;
    EXPECT_TRUE(LoadString(id, language, text)) << id << " " << NameOf(language);
    return text;
}

// The printf conversions of a format in their order ("%s", "%04X"), without the "%%" escapes.
std::vector<std::wstring> ConversionsOf(const std::wstring& format)
{
    std::vector<std::wstring> conversions;
    for (std::size_t at = format.find(L'%'); at != std::wstring::npos; at = format.find(L'%', at)) {
        // The characters skipped are digits, flags, precision and length modifiers, so the first
        // one outside the set is the conversion letter. For "%04X" at position 0 the search passes
        // 0 and 4 and stops at index 3, and the four characters from the percent sign are kept. A
        // space is a flag as well, so "5% off" would yield "% o", just as printf reads it.
        const std::size_t letter = format.find_first_not_of(L"0123456789$#-+ '.*hlLqjzt", at + 1);
        // A percent sign with no letter after it ends the scan and adds nothing.
        if (letter == std::wstring::npos) {
            break;
        }
        // In "%%" the search stops at once on the second percent sign, which marks an escape that
        // takes no argument.
        if (format[letter] != L'%') {
            conversions.push_back(format.substr(at, letter + 1 - at));
        }
        // Going on behind the letter also steps over the second sign of an escape; otherwise "%%s"
        // would be read as holding "%s".
        at = letter + 1;
    }
    return conversions;
}

TEST(StringTableTest, EveryIdOfTheTableHasATextInBothLanguagesAndNoOtherIdHasOne)
{
    // The whole range is tried, not just the listed ids, so a text whose id is missing from the
    // set fails too.
    for (int id = 10000; id <= 10599; ++id) {
        for (Language language : kLanguages) {
            // The text starts filled so that a failed lookup has to clear it. The second check
            // below works both ways: a text that is found may not be empty, and one that is not
            // found must be.
            std::wstring text = L"left over";
            const bool found = LoadString(id, language, text);
            EXPECT_EQ(found, kTableIds.count(id) == 1) << id << " " << NameOf(language);
            EXPECT_EQ(text.empty(), !found) << id << " " << NameOf(language);
        }
    }
    // Zero and the negative id lie outside the range scanned above; the others are gaps between
    // listed ids.
    for (int id : {0, -1, 10104, 10109, 10119, 10132, 10150, 10157}) {
        std::wstring text = L"left over";
        EXPECT_FALSE(LoadString(id, Language::kEnglish, text)) << id;
        EXPECT_EQ(text, L"") << id;
    }
}

TEST(StringTableTest, TextsReadAsWrittenInBothLanguages)
{
    // The Japanese is spelled in code points with its readable form in the comment above it, so a
    // change of wording has to be made in both.
    const struct {
        int id;
        const wchar_t* english;
        const wchar_t* japanese;
    } cases[] = {
        {kStringAppTitle, L"TRV-61KZ Firmware Installer", L"TRV-61KZ Firmware Installer"},
        // "すでに起動しています。"
        {kStringAlreadyRunning, L"The program is already running.",
         L"\u3059\u3067\u306B\u8D77\u52D5\u3057\u3066\u3044\u307E\u3059\u3002"},
        // "選択してください"
        {kStringSelectDevice, L"Select a device", L"\u9078\u629E\u3057\u3066\u304F\u3060\u3055\u3044"},
        // "バージョン情報 (&A)..."
        {kStringAboutMenuItem, L"&About ...", L"\u30D0\u30FC\u30B8\u30E7\u30F3\u60C5\u5831 (&A)..."},
        // "ERROR %04X-%04X\n\nエラーが再発する場合は、本機をお買い上げの販売店、\n
        //  またはKOVALTA（株）のコールセンターまでご連絡ください。"
        {kStringMachineError,
         L"ERROR %04X-%04X\n\nIf the error recurs, contact your authorized KOVALTA Corporation dealer.",
         L"ERROR %04X-%04X\n\n"
         L"\u30A8\u30E9\u30FC\u304C\u518D\u767A\u3059\u308B\u5834\u5408\u306F\u3001"
         L"\u672C\u6A5F\u3092\u304A\u8CB7\u3044\u4E0A\u3052\u306E\u8CA9\u58F2\u5E97\u3001\n"
         L"\u307E\u305F\u306FKOVALTA\uFF08\u682A\uFF09\u306E\u30B3\u30FC\u30EB\u30BB\u30F3\u30BF\u30FC"
         L"\u307E\u3067\u3054\u9023\u7D61\u304F\u3060\u3055\u3044\u3002"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.id, Language::kEnglish), c.english) << c.id;
        EXPECT_EQ(Load(c.id, Language::kJapanese), c.japanese) << c.id;
    }
}

TEST(StringTableTest, OnlyTheUnreadableVersionMessageKeepsItsEnglishLinesWhole)
{
    const std::wstring text = Load(kStringVersionUnreadable, Language::kEnglish);
    // With no plain space in it, the text offers no ordinary space at which a line could be
    // wrapped; its own newlines remain.
    EXPECT_EQ(text.find(L' '), std::wstring::npos);
    // The three sentences have 5, 12 and 9 gaps between words, 26 together, so a change of wording
    // changes this number too.
    EXPECT_EQ(std::count(text.begin(), text.end(), L'\u00A0'), 26);
    std::wstring withPlainSpaces = text;
    std::replace(withPlainSpaces.begin(), withPlainSpaces.end(), L'\u00A0', L' ');
    EXPECT_EQ(withPlainSpaces,
              L"The current version cannot be get.\n\n"
              L"Turn off the power for the machine and try again from the beginning.\n\n"
              L"If the error recurs, contact your authorized KOVALTA Corporation dealer.");

    for (int id : kTableIds) {
        for (Language language : kLanguages) {
            // Only the pair of this id and English is exempt: the Japanese text of the same
            // message is still checked, and so is every other listed text in both languages.
            if (id != kStringVersionUnreadable || language != Language::kEnglish) {
                EXPECT_EQ(Load(id, language).find(L'\u00A0'), std::wstring::npos) << id << " " << NameOf(language);
            }
        }
    }
}

TEST(StringTableTest, BothLanguagesTakeTheSamePlaceholdersInTheSameOrder)
{
    // Conversions are compared by their exact spelling, so "%04X" and "%d" count as different
    // although both print an integer.
    const std::vector<std::wstring> none;
    const std::vector<std::wstring> oneText = {L"%s"};
    const std::vector<std::wstring> twoTexts = {L"%s", L"%s"};
    const std::vector<std::wstring> twoErrorNumbers = {L"%04X", L"%04X"};
    const std::vector<std::wstring> oneNumber = {L"%d"};
    const std::vector<std::wstring> threeTexts = {L"%s", L"%s", L"%s"};
    const std::vector<std::wstring> fourTexts = {L"%s", L"%s", L"%s", L"%s"};
    const std::vector<std::wstring> textAndNumber = {L"%s", L"%d"};
    const std::vector<std::wstring> numberAndText = {L"%d", L"%s"};
    const std::vector<std::wstring> fourNumbers = {L"%d", L"%d", L"%d", L"%d"};
    for (int id : kTableIds) {
        // An id that the switch does not name must have no conversions at all, so a new text with
        // a placeholder needs a case here.
        const std::vector<std::wstring>* expected = &none;
        switch (id) {
        case kStringStartPage:
        case kStringConfirmInstall:
        case kStringConfirmUpToDate:
        case kStringInstalling:
            expected = &twoTexts;
            break;
        case kStringInstallCompleted:
        case kStringCliUnknownCommand:
        case kStringCliUnknownOption:
        case kStringCliMissingName:
        case kStringCliUnexpectedArgument:
        case kStringCliBadJobCount:
        case kStringCliOptionNotForCommand:
        case kStringCliNoSuchQueue:
        case kStringCliInstalled:
        case kStringCliEndedWhileFinishing:
        case kStringCliNoAnswerCause:
        case kStringCarriedImageDamaged:
            expected = &oneText;
            break;
        case kStringCliInstallNeeded:
        case kStringCliAllNoResultMessage:
            expected = &oneNumber;
            break;
        case kStringCliConfirmInstall:
        case kStringCliVersion:
        case kStringCliAllConfirm:
            expected = &threeTexts;
            break;
        case kStringCliImageLine:
            expected = &fourTexts;
            break;
        case kStringCliStopped:
            expected = &textAndNumber;
            break;
        case kStringMachineError:
            expected = &twoErrorNumbers;
            break;
        case kStringLockFileFault:
        case kStringCliVersionImageLine:
            expected = &twoTexts;
            break;
        // Order matters as much as number: printf arguments are matched by position, and a "%s"
        // that meets an integer is undefined behaviour. That is why this list and the one with the
        // text first are kept apart.
        case kStringLockCauseOther:
            expected = &numberAndText;
            break;
        case kStringSetupMachine:
            expected = &twoTexts;
            break;
        case kStringSetupQueuePresent:
        case kStringSetupQueueCreated:
        case kStringSetupQueueWouldCreate:
        case kStringSetupQueueNotAllowed:
        case kStringSetupQueueFailed:
        case kStringSetupPpdMissing:
            expected = &oneText;
            break;
        case kStringCliAllSummary:
            expected = &fourNumbers;
            break;
        case kStringCliTraceFileFailed:
            expected = &twoTexts;
            break;
        case kStringCliMissingFile:
            expected = &oneText;
            break;
        }
        // The trace commands' labels and lines take many forms; both languages take the same.
        const std::vector<std::wstring> english = ConversionsOf(Load(id, Language::kEnglish));
        // In this range the English text supplies the expected list, replacing whatever the switch
        // chose. The English pass of the loop below then compares the text with itself, and the
        // Japanese pass is the real check. A placeholder lost from both languages alike would not
        // be noticed here.
        if (id >= kStringTraceSummary && id <= kStringTraceLabelImage) {
            expected = &english;
        }
        for (Language language : kLanguages) {
            EXPECT_EQ(ConversionsOf(Load(id, language)), *expected) << id << " " << NameOf(language);
        }
    }
}

TEST(StringTableTest, TheErrorMessageShowsBothNumbersAsFourHexDigits)
{
    for (Language language : kLanguages) {
        // Both numbers are shorter than four digits, so the padding shows: 0x12 gives 0012 and
        // 0xAB gives 00AB, in capitals.
        const std::wstring text = FormatText(Load(kStringMachineError, language).c_str(), 0x12, 0xAB);
        // Only the first line is compared, since the advice after the newline differs between the
        // languages.
        EXPECT_EQ(text.substr(0, text.find(L'\n')), L"ERROR 0012-00AB") << NameOf(language);
    }
}

using UserLanguageTest = CLocaleVariablesTest;

TEST_F(UserLanguageTest, JapaneseOnlyWhenTheMessagesLocaleIsOfTheJapaneseLanguage)
{
    // A null stands for a variable that is not set. The first of the three, in the order of the
    // columns, that is set and not empty decides: "C" in the first outweighs Japanese in both
    // others, while an empty first one gives way to the second. "jam_JM" begins with "ja" but is
    // another language, so comparing two letters is not enough; the code must end there or be
    // followed by "_", "." or "@".
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, Language::kEnglish},
        {nullptr, nullptr, "C", Language::kEnglish},
        {nullptr, nullptr, "POSIX", Language::kEnglish},
        {nullptr, nullptr, "C.UTF-8", Language::kEnglish},
        {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
        {nullptr, nullptr, "jam_JM", Language::kEnglish},
        {nullptr, nullptr, "ja", Language::kJapanese},
        {nullptr, nullptr, "ja_JP", Language::kJapanese},
        {nullptr, nullptr, "ja_JP.UTF-8", Language::kJapanese},
        {nullptr, nullptr, "ja.EUC-JP", Language::kJapanese},
        {nullptr, nullptr, "ja@cjknarrow", Language::kJapanese},
        {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::kEnglish},
        {"", "ja_JP.UTF-8", "en_US.UTF-8", Language::kJapanese},
        {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", Language::kEnglish},
    };
    for (const auto& c : cases) {
        SetLocaleVariables(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(GetUserLanguage(), c.expected)
            << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lcMessages ? c.lcMessages : "(unset)") << " / "
            << (c.lang ? c.lang : "(unset)");
    }
}

// The language has to be worked out at each call: the same id is asked for twice in one process
// with the locale changed in between, and a language kept from the first call would fail the last
// check.
TEST_F(UserLanguageTest, TextsComeInTheUsersLanguage)
{
    SetLocaleVariables(nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_EQ(LoadString(kStringSelectDevice), L"\u9078\u629E\u3057\u3066\u304F\u3060\u3055\u3044");
    // This form of LoadString has no result flag, so an id without a text shows only as an empty
    // string.
    EXPECT_EQ(LoadString(10104), L"");
    SetLocaleVariables(nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(LoadString(kStringSelectDevice), L"Select a device");
}

} // namespace

// Every button a text asks the user to click ("[Next]", "［次へ］") carries exactly that label.
TEST(StringTableTest, ButtonsNamedByTheTextsCarryThoseLabels)
{
    const int buttonIds[] = {kStringButtonBack, kStringButtonNext, kStringButtonFinish, kStringButtonCancel,
                             kStringButtonClose, kStringButtonOk, kStringButtonYes, kStringButtonNo};
    for (Language language : kLanguages) {
        // The labels are gathered anew for each language, so a Japanese text that quotes an
        // English label fails unless a Japanese button carries it too.
        std::set<std::wstring> labels;
        for (int id : buttonIds) {
            labels.insert(Load(id, language));
        }
        int named = 0;
        for (int id : kTableIds) {
            const std::wstring text = Load(id, language);
            // Plain and full-width brackets are both looked for in either language, so any
            // bracketed word in a listed text counts as a button's name, whatever it was meant
            // for.
            for (std::size_t open = text.find_first_of(L"[\uFF3B"); open != std::wstring::npos;
                 open = text.find_first_of(L"[\uFF3B", open + 1)) {
                const std::size_t close = text.find_first_of(L"]\uFF3D", open);
                // The test ends here if a bracket is never closed, as the length of the label
                // below could not be worked out from a missing position.
                ASSERT_NE(close, std::wstring::npos) << id;
                // For "[Next]" at position 0 the closing bracket is at 5, and the 4 characters
                // from position 1 give "Next".
                const std::wstring label = text.substr(open + 1, close - open - 1);
                EXPECT_EQ(labels.count(label), 1u) << id << " " << NameOf(language) << " names " << WideToUtf8(label);
                ++named;
            }
        }
        // This counts mentions in the texts, not different buttons, so a label quoted twice counts
        // twice, and it need not equal the number of button ids above. It keeps the test from
        // passing when no brackets are found, and it must be adjusted when a text gains or loses a
        // mention.
        EXPECT_EQ(named, 8) << NameOf(language);
    }
}
