// The font of a dialog template rewritten, against what windres makes of the same dialog in the new
// font (dialog_template_font_test.rc): template 100 + n rewritten is template 200 + n, byte for byte.
#include "app/win32/dialog_template_font.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <vector>

namespace {

const DialogFont kRequestedFont{12, L"MS Shell Dlg"};

std::span<const std::byte> TestTemplate(int id)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_DIALOG);
    const HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    if (loaded == nullptr) {
        return {};
    }
    return {static_cast<const std::byte*>(LockResource(loaded)), SizeofResource(instance, found)};
}

std::vector<std::byte> Bytes(std::span<const std::byte> bytes)
{
    return {bytes.begin(), bytes.end()};
}

bool IsExtended(std::span<const std::byte> dialogTemplate)
{
    return dialogTemplate.size() > 4 && dialogTemplate[2] == std::byte{0xFF} && dialogTemplate[3] == std::byte{0xFF};
}

struct SRewrite {
    int source;        // the template in its own font; 100 + n
    bool extended;     // DLGTEMPLATEEX, else DLGTEMPLATE
    bool sameRoom;     // the requested face takes the room of the template's own
};

const SRewrite kRewrites[] = {
    {101, true, false},   // a shorter face
    {102, true, false},   // a longer face, with weight, italics and a caption
    {103, true, true},
    {104, false, false},  // a longer face in a template of the older kind
    {105, false, true},
};

TEST(DialogTemplateFontTest, ACopyIsTheTemplateWindresMakesInTheNewFont)
{
    for (const SRewrite& rewrite : kRewrites) {
        const std::span<const std::byte> source = TestTemplate(rewrite.source);
        const std::span<const std::byte> expected = TestTemplate(rewrite.source + 100);
        ASSERT_FALSE(source.empty()) << rewrite.source;
        ASSERT_FALSE(expected.empty()) << rewrite.source;
        ASSERT_EQ(IsExtended(source), rewrite.extended) << rewrite.source;
        EXPECT_EQ(CopyWithDialogFont(source, kRequestedFont), Bytes(expected)) << rewrite.source;
    }
}

TEST(DialogTemplateFontTest, InPlaceOnlyWhenTheNewFaceTakesTheOldOnesRoom)
{
    for (const SRewrite& rewrite : kRewrites) {
        std::vector<std::byte> dialogTemplate = Bytes(TestTemplate(rewrite.source));
        const std::vector<std::byte> expected =
            rewrite.sameRoom ? Bytes(TestTemplate(rewrite.source + 100)) : dialogTemplate;
        EXPECT_EQ(RewriteDialogFontInPlace(dialogTemplate.data(), kRequestedFont), rewrite.sameRoom) << rewrite.source;
        EXPECT_EQ(dialogTemplate, expected) << rewrite.source;
    }
}

TEST(DialogTemplateFontTest, ATemplateWithoutAFontOrCutShortIsNotRewritten)
{
    std::vector<std::byte> withoutFont = Bytes(TestTemplate(106));
    ASSERT_FALSE(withoutFont.empty());
    EXPECT_TRUE(CopyWithDialogFont(withoutFont, kRequestedFont).empty());
    const std::vector<std::byte> unchanged = withoutFont;
    EXPECT_FALSE(RewriteDialogFontInPlace(withoutFont.data(), kRequestedFont));
    EXPECT_EQ(withoutFont, unchanged);

    // Every cut through the header (26 bytes), the empty menu and class (2 + 2), the caption (16),
    // the font's numbers (6) and its face with its zero (42).
    constexpr std::size_t kFontEnd = 26 + 2 + 2 + 16 + 6 + 42;
    const std::span<const std::byte> withFont = TestTemplate(102);
    ASSERT_FALSE(CopyWithDialogFont(withFont.first(kFontEnd), kRequestedFont).empty());
    for (std::size_t length = 0; length < kFontEnd; ++length) {
        EXPECT_TRUE(CopyWithDialogFont(withFont.first(length), kRequestedFont).empty()) << length;
    }
}

} // namespace
