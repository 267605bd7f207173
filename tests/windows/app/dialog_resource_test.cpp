// The program's compiled resources against their sources: every dialog template against the layout
// table, the version resource against the version information, the images and the manifest against
// their files.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "resources/version_info.h"
#include "tests/windows/app/dialog_template_reader.h"
#include "tests/windows/programs/windows_process.h"

namespace {

// The program whose resources are read: the installer, or the program TRV_RESOURCE_PROGRAM names
// (its simulator build).
std::string ProgramFile()
{
    // The environment variable is read at run time and wins over the path compiled into the test.
    const char* named = std::getenv("TRV_RESOURCE_PROGRAM");
    return named != nullptr ? named : TRV_RESOURCE_PROGRAM_PATH;
}

std::wstring ProgramPath()
{
    return WindowsPath(ProgramFile());
}

std::vector<std::byte> ReadSourceFile(const std::string& relativePath)
{
    // Binary mode keeps line ends and control bytes as they are. A file that cannot be opened
    // yields an empty vector, which the callers' size checks catch.
    std::ifstream file(WindowsPath(TRV_RESOURCES_SOURCE_DIR "/" + relativePath).c_str(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto* data = reinterpret_cast<const std::byte*>(bytes.data());
    return {data, data + bytes.size()};
}

class ProgramResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Mapped as data, the program's code is not run and its imports are not resolved; the
        // resource functions work on such a handle all the same.
        m_module = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_module, nullptr) << "cannot load " << ProgramFile();
    }

    void TearDown() override
    {
        // Google Test calls TearDown even after a fatal failure in SetUp, so the module may be
        // null here.
        if (m_module != nullptr) {
            FreeLibrary(m_module);
        }
    }

    // The bytes of the resource, looked up in that language; nothing when there is none.
    std::optional<std::span<const std::byte>> ResourceBytes(LPCWSTR type, int id, WORD language) const
    {
        // FindResourceExW takes the type before the name, the reverse of FindResourceW. A null
        // from one step skips the ones after it, so a missing resource ends in nullopt.
        const HRSRC found = FindResourceExW(m_module, type, MAKEINTRESOURCEW(id), language);
        const HGLOBAL loaded = found != nullptr ? LoadResource(m_module, found) : nullptr;
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr) {
            return std::nullopt;
        }
        // The span points into the mapped module and is valid until TearDown frees it. Resource
        // handles need no release of their own.
        return std::span(static_cast<const std::byte*>(data), SizeofResource(m_module, found));
    }

    HMODULE m_module = nullptr;
};

// ---- Dialog templates

struct DialogCase {
    int templateId;
    Language language;
};

// Eight templates in two languages make 16 cases. The About box is among them twice, and
// ResourceLanguage leads both cases to its single resource.
std::vector<DialogCase> AllDialogCases()
{
    std::vector<DialogCase> cases;
    for (Language language : {Language::kEnglish, Language::kJapanese}) {
        for (int id : {kTemplateSelectMachine, kTemplateStartPage, kTemplatePreparePage, kTemplateConnectPage,
                       kTemplateConfirmPage, kTemplateInstallPage, kTemplateEndPage, kTemplateAbout}) {
            cases.push_back({id, language});
        }
    }
    return cases;
}

const char* LanguageName(Language language)
{
    return language == Language::kJapanese ? "Japanese" : "English";
}

void PrintTo(const DialogCase& dialogCase, std::ostream* stream)
{
    *stream << "template " << dialogCase.templateId << " in " << LanguageName(dialogCase.language);
}

std::string CaseName(const testing::TestParamInfo<DialogCase>& info)
{
    // Test names may hold letters, digits and underscores, so the text of PrintTo, with its
    // spaces, cannot serve here.
    return std::to_string(info.param.templateId) + "_" + LanguageName(info.param.language);
}

// The About box exists once, under Japanese; the others in both languages.
WORD ResourceLanguage(const DialogCase& dialogCase)
{
    if (dialogCase.language == Language::kJapanese || dialogCase.templateId == kTemplateAbout) {
        return MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    }
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

bool IsWizardPage(int templateId)
{
    // Names the two exceptions, so a new template counts as a wizard page unless it is added here.
    // The expected style and character set both depend on this answer.
    return templateId != kTemplateSelectMachine && templateId != kTemplateAbout;
}

// Modal dialogs with a caption and system menu; pages as a property sheet's hidden, disabled
// children, of which the first is shown.
DWORD ExpectedDialogStyle(int templateId)
{
    // The test compares the whole style word, so an extra bit in the resource fails as much as a
    // missing one. These dialogs are expected without WS_VISIBLE.
    if (!IsWizardPage(templateId)) {
        return DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    }
    const DWORD visible = templateId == kTemplateStartPage ? WS_VISIBLE : 0;
    return DS_SETFONT | DS_CONTROL | WS_CHILD | WS_DISABLED | visible;
}

BYTE ExpectedCharset(int templateId)
{
    return IsWizardPage(templateId) ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
}

// The window class and the base style that a kind of control has before the table's flags are
// added.
struct KindExpectation {
    ControlKind kind;
    const wchar_t* windowClass;
    DWORD style;
};

// Static texts, pictures and icons share the class Static and differ in their style alone.
// BS_PUSHBUTTON and SS_LEFT are zero, so those two rows add no bits.
constexpr KindExpectation kKindExpectations[] = {
    {ControlKind::kPushButton, L"Button", BS_PUSHBUTTON},
    {ControlKind::kStaticText, L"Static", SS_LEFT},
    {ControlKind::kPicture, L"Static", SS_BITMAP},
    {ControlKind::kIcon, L"Static", SS_ICON},
    {ControlKind::kDropDownList, L"ComboBox", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL},
    {ControlKind::kProgressBar, L"msctls_progress32", WS_BORDER},
};

const KindExpectation& ExpectationOf(ControlKind kind)
{
    for (const KindExpectation& expectation : kKindExpectations) {
        if (expectation.kind == kind) {
            return expectation;
        }
    }
    // A reference must be returned even for an unknown kind. The test is already marked as failed,
    // so the first row merely lets it run on and report the other differences.
    ADD_FAILURE() << "no expectation for control kind " << static_cast<int>(kind);
    return kKindExpectations[0];
}

struct FlagExpectation {
    unsigned flag;
    DWORD style;
};

// The table's flags (it gives the first three only to the buttons and texts they belong to).
constexpr FlagExpectation kFlagExpectations[] = {
    {kStyleDefaultButton, BS_DEFPUSHBUTTON}, {kStyleCentered, SS_CENTER}, {kStyleNoPrefix, SS_NOPREFIX},
    {kStyleDisabled, WS_DISABLED},           {kStyleGroup, WS_GROUP},     {kStyleTabStop, WS_TABSTOP},
};

DWORD ExpectedControlStyle(const ControlTemplate& control)
{
    // A push button with the default and tab stop flags gives WS_CHILD | WS_VISIBLE | WS_TABSTOP |
    // BS_DEFPUSHBUTTON, which is 0x50010001.
    DWORD style = WS_CHILD | WS_VISIBLE | ExpectationOf(control.kind).style;
    for (const FlagExpectation& flag : kFlagExpectations) {
        if ((control.style & flag.flag) != 0) {
            // Combining with OR works because the base types of buttons and texts are zero.
            // BS_DEFPUSHBUTTON and SS_CENTER are both 1, so the bit's meaning depends on the
            // window class.
            style |= flag.style;
        }
    }
    return style;
}

// Window class names are case-blind; windres writes them in capitals, or as the numbers of the
// predefined classes.
std::wstring ClassKey(const SNameOrNumber& windowClass)
{
    if (windowClass.number) {
        switch (*windowClass.number) {
        case 0x0080:
            return L"BUTTON";
        case 0x0082:
            return L"STATIC";
        case 0x0085:
            return L"COMBOBOX";
        default:
            // Matches none of the expected class names, so the comparison fails and shows the
            // number: 0x0083 appears as "#131".
            return L"#" + std::to_wstring(*windowClass.number);
        }
    }
    std::wstring key = windowClass.name;
    std::transform(key.begin(), key.end(), key.begin(), [](wchar_t character) { return std::towupper(character); });
    return key;
}

void ExpectControl(const SDialogItem& item, const ControlTemplate& control)
{
    EXPECT_EQ(item.id, control.id);
    // Both sides go through ClassKey, so the number 0x0080 in the resource and the name "Button"
    // in the table meet as "BUTTON".
    EXPECT_EQ(ClassKey(item.windowClass), ClassKey({ExpectationOf(control.kind).windowClass, std::nullopt}));
    EXPECT_EQ(item.x, control.rect.x);
    EXPECT_EQ(item.y, control.rect.y);
    EXPECT_EQ(item.cx, control.rect.width);
    EXPECT_EQ(item.cy, control.rect.height);
    EXPECT_EQ(item.style, ExpectedControlStyle(control)) << std::hex << "0x" << item.style;
    // Pictures and icons carry the number of their image where other controls carry their text, so
    // a number in one of the others is an error.
    if (control.kind == ControlKind::kPicture || control.kind == ControlKind::kIcon) {
        EXPECT_EQ(item.text.number, control.imageId);
    } else {
        EXPECT_FALSE(item.text.number);
        EXPECT_EQ(item.text.name, control.text);
    }
}

// ProgramResourceTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class DialogResourceTest : public ProgramResourceTest, public testing::WithParamInterface<DialogCase> {};

TEST_P(DialogResourceTest, MatchesTheLayoutTable)
{
    const DialogCase& dialogCase = GetParam();
    // Looked up in the language of the case, even for the About box. Its English case therefore
    // compares the table's English entry with the Japanese resource.
    const DialogTemplate* expected = FindDialogTemplate(dialogCase.templateId, dialogCase.language);
    ASSERT_NE(expected, nullptr);
    const auto bytes = ResourceBytes(RT_DIALOG, dialogCase.templateId, ResourceLanguage(dialogCase));
    ASSERT_TRUE(bytes) << "no dialog " << dialogCase.templateId << " in language "
                       << ResourceLanguage(dialogCase);
    // The extended format is required because it stores the font's character set, which is
    // compared below and which a plain dialog template does not have.
    const std::optional<SDialogResource> dialog = ReadDialogTemplateEx(*bytes);
    ASSERT_TRUE(dialog) << "not an extended dialog template";

    EXPECT_EQ(dialog->style, ExpectedDialogStyle(expected->id)) << std::hex << "0x" << dialog->style;
    EXPECT_EQ(dialog->cx, expected->width);
    EXPECT_EQ(dialog->cy, expected->height);
    EXPECT_EQ(dialog->caption, expected->caption);
    EXPECT_EQ(dialog->pointSize, expected->font.pointSize);
    EXPECT_EQ(dialog->faceName, expected->font.faceName);
    EXPECT_EQ(dialog->charset, ExpectedCharset(expected->id));
    // Stops on a difference, since the loop indexes both lists with one counter. Controls are
    // matched by position, so their order counts too; in a dialog it is also the tab order.
    ASSERT_EQ(dialog->items.size(), expected->controls.size());
    for (std::size_t index = 0; index < dialog->items.size(); ++index) {
        SCOPED_TRACE("control " + std::to_string(index) + ", id " + std::to_string(expected->controls[index].id));
        ExpectControl(dialog->items[index], expected->controls[index]);
    }
}

// The program asks for a template in the user's language and, failing that, in any language: the
// About box, which exists in Japanese only, is found so from every language.
TEST_F(ProgramResourceTest, AboutBoxIsFoundWithoutALanguage)
{
    // Shows that the lookup below does not succeed through an English copy. FindResourceW takes no
    // language and accepts the one that exists.
    EXPECT_FALSE(ResourceBytes(RT_DIALOG, kTemplateAbout, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
    EXPECT_NE(FindResourceW(m_module, MAKEINTRESOURCEW(kTemplateAbout), RT_DIALOG), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryTemplate, DialogResourceTest, testing::ValuesIn(AllDialogCases()), CaseName);

// ---- Images and manifest

struct FileResourceCase {
    // The RT_ constants are numbers cast to pointers, not readable text, so failures are traced by
    // file name instead.
    LPCWSTR type;
    int id;
    const char* file;
    std::size_t fileHeaderSize;  // what the file has before the resource's bytes
};

// A bitmap resource is its file without the BITMAPFILEHEADER.
const FileResourceCase kFileResources[] = {
    {RT_BITMAP, kBitmapConnect, "drawings/bitmap134.bmp", sizeof(BITMAPFILEHEADER)},
    {RT_BITMAP, kBitmapMachine, "drawings/bitmap136.bmp", sizeof(BITMAPFILEHEADER)},
    {RT_BITMAP, kBitmapPowerOn, "drawings/bitmap137.bmp", sizeof(BITMAPFILEHEADER)},
    {RT_BITMAP, kLogoBitmapId, "drawings/bitmap138.bmp", sizeof(BITMAPFILEHEADER)},
    {RT_MANIFEST, 1, "windows_program.manifest", 0},
};

TEST_F(ProgramResourceTest, ImagesAndManifestAreTheirFiles)
{
    for (const FileResourceCase& resource : kFileResources) {
        SCOPED_TRACE(resource.file);
        // Images and manifest are looked up under the neutral language, unlike the dialogs, which
        // are stored under English or Japanese.
        const auto bytes = ResourceBytes(resource.type, resource.id, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
        ASSERT_TRUE(bytes);
        const std::vector<std::byte> file = ReadSourceFile(resource.file);
        // Keeps the iterator below within the file and leaves at least one byte to compare. An
        // unreadable source file, which arrives empty, fails here.
        ASSERT_GT(file.size(), resource.fileHeaderSize);
        // With both ends given, std::equal also compares the lengths, so a resource that is cut
        // short or padded fails.
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), file.begin() + resource.fileHeaderSize, file.end()));
    }
}

// Reads a number of at most four bytes, the width of the result. The caller must make sure that
// offset + size lies within the bytes.
std::uint32_t LittleEndianAt(std::span<const std::byte> bytes, std::size_t offset, std::size_t size)
{
    std::uint32_t value = 0;
    // Runs from the last byte, the most significant one, down to the first. The bytes 34 12 give
    // 0x12 and then 0x1234. Testing before the decrement lets the unsigned index reach 0 without
    // wrapping inside the loop.
    for (std::size_t index = size; index-- > 0;) {
        value = value << 8 | static_cast<std::uint32_t>(bytes[offset + index]);
    }
    return value;
}

// An .ico file and an icon group both start with a reserved word, the type and the image count;
// per image the file has a 16-byte entry that ends in the image's offset, the group a 14-byte entry
// that ends in the id of the image's own icon resource. The first 12 bytes of the two agree.
TEST_F(ProgramResourceTest, IconHasEveryImageOfItsFile)
{
    constexpr std::size_t kHeaderSize = 6;
    constexpr std::size_t kFileEntrySize = 16;
    constexpr std::size_t kGroupEntrySize = 14;
    constexpr std::size_t kCommonEntrySize = 12;
    const auto group = ResourceBytes(RT_GROUP_ICON, kAppIconId, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    ASSERT_TRUE(group);
    const std::vector<std::byte> file = ReadSourceFile("drawings/icon128.ico");
    ASSERT_GE(file.size(), kHeaderSize);
    // The image count is the third 16-bit field of the header, after the reserved word and the
    // type.
    const std::size_t imageCount = LittleEndianAt(file, 4, 2);
    ASSERT_GT(imageCount, 0u);
    // The file may be longer, as the image data follows its entries, but the group must fit
    // exactly. With three images the file needs at least 6 + 3 * 16 = 54 bytes and the group has 6
    // + 3 * 14 = 48.
    ASSERT_GE(file.size(), kHeaderSize + imageCount * kFileEntrySize);
    ASSERT_EQ(group->size(), kHeaderSize + imageCount * kGroupEntrySize);
    EXPECT_TRUE(std::equal(group->begin(), group->begin() + kHeaderSize, file.begin()));
    for (std::size_t image = 0; image < imageCount; ++image) {
        SCOPED_TRACE("image " + std::to_string(image));
        const std::size_t fileEntry = kHeaderSize + image * kFileEntrySize;
        const std::size_t groupEntry = kHeaderSize + image * kGroupEntrySize;
        EXPECT_TRUE(std::equal(file.begin() + fileEntry, file.begin() + fileEntry + kCommonEntrySize,
                               group->begin() + groupEntry));
        // The size, at bytes 8 to 11 of the entry, is in the part already found equal in both. The
        // offset, at bytes 12 to 15, exists in the file alone.
        const std::size_t size = LittleEndianAt(file, fileEntry + 8, 4);
        const std::size_t offset = LittleEndianAt(file, fileEntry + 12, 4);
        // Must precede the comparison below, which forms iterators from these two numbers.
        ASSERT_LE(offset + size, file.size());
        // Follows the id the group itself gives, so the icon resources may be numbered in whatever
        // way the resource compiler chose.
        const int iconId = static_cast<int>(LittleEndianAt(*group, groupEntry + kCommonEntrySize, 2));
        const auto icon = ResourceBytes(RT_ICON, iconId, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
        ASSERT_TRUE(icon);
        // Comparing both ranges to their ends also proves that the icon resource has the size its
        // entry states.
        EXPECT_TRUE(std::equal(icon->begin(), icon->end(), file.begin() + offset, file.begin() + offset + size));
    }
}

// ---- Version resource

class VersionResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring path = ProgramPath();
        DWORD ignored = 0;
        // The version functions open the program by its path, so this fixture needs no loaded
        // module. A size of 0 means failure, and the test stops before it queries an empty block.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource in " << ProgramFile();
        m_block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, m_block.data()));
    }

    std::wstring StringValue(const std::wstring& name)
    {
        void* value = nullptr;
        UINT length = 0;
        // The key joins language 0x0411 and code page 0x04b0, the pair that the translation test
        // expects.
        const std::wstring path = L"\\StringFileInfo\\041104b0\\" + name;
        if (!VerQueryValueW(m_block.data(), path.c_str(), &value, &length) || value == nullptr) {
            // A visible text in place of an error, so a missing string fails the caller's
            // comparison and shows as such in its message.
            return L"(none)";
        }
        return static_cast<const wchar_t*>(value);
    }

    // The block filled by SetUp. VerQueryValueW returns pointers into it, so it must not be
    // resized while one of them is in use.
    std::vector<std::byte> m_block;
};

TEST_F(VersionResourceTest, TranslationIsJapaneseUnicode)
{
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // For the translation the length is in bytes: one language and code page pair takes 4. The
    // check comes before both words are read.
    ASSERT_GE(length, 2 * sizeof(WORD));
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 0x04b0);
}

TEST_F(VersionResourceTest, StringsAreThoseOfTheVersionInformation)
{
    const std::optional<CVersionInfo> information = LoadOwnVersionInfo();
    ASSERT_TRUE(information);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        std::wstring expected;
        // Stops at a name the version information lacks, so that an empty expected text is not
        // compared with the resource.
        ASSERT_TRUE(information->QueryStringValue(name, expected)) << "the version information lacks " << name;
        EXPECT_EQ(StringValue(name), expected) << name;
    }
}

TEST_F(VersionResourceTest, CopyrightIsTheAboutBoxLine)
{
    const DialogTemplate* about = FindDialogTemplate(kTemplateAbout, Language::kJapanese);
    ASSERT_NE(about, nullptr);
    const auto line = std::find_if(about->controls.begin(), about->controls.end(),
                                   [](const ControlTemplate& control) { return control.id == kIdAboutCopyright; });
    ASSERT_NE(line, about->controls.end());
    EXPECT_EQ(StringValue(L"LegalCopyright"), line->text);
}

TEST_F(VersionResourceTest, AboutBoxShowsTheFileVersionAsItsVersion)
{
    const std::wstring fileVersion = StringValue(L"FileVersion");
    EXPECT_EQ(fileVersion, L"3.1.0.0");
    EXPECT_EQ(DisplayVersion(fileVersion), L"3.10");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\" asks for the fixed block, whose binary numbers are stored apart from the
    // strings and could disagree with them.
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 3));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

} // namespace
