/*
 * Holds the layouts of the dialogs in English and Japanese and finds one by template id and
 * language. The first lookup builds the whole table and later ones search the same map. Small
 * builders fill in the control entries with the usual styles of their kind, and the wizard pages
 * come from one row each of a layout table, with their texts taken from the string table.
 */
#include "resources/dialog_template.h"

#include <array>
#include <map>
#include <utility>

namespace {

constexpr unsigned kButtonStyle = kStyleTabStop;
constexpr unsigned kListStyle = kStyleTabStop;
constexpr unsigned kTextStyle = kStyleGroup;

const std::wstring kShellFont = L"MS Shell Dlg";

ControlTemplate Button(int id, std::wstring text, DialogRect rect, unsigned extraStyle = 0)
{
    return {id, ControlKind::kPushButton, std::move(text), rect, kButtonStyle | extraStyle, 0};
}

ControlTemplate Text(int id, std::wstring text, DialogRect rect, unsigned extraStyle = 0)
{
    return {id, ControlKind::kStaticText, std::move(text), rect, kTextStyle | extraStyle, 0};
}

// A picture carries no text; the script writer puts the bitmap id in its place.
ControlTemplate Picture(int id, int bitmapId, DialogRect rect)
{
    return {id, ControlKind::kPicture, L"", rect, 0, bitmapId};
}

DialogTemplate SelectMachineTemplate(Language language)
{
    const bool japanese = language == Language::kJapanese;
    // Start begins disabled, so it cannot be pressed until something enables it at run time.
    std::vector<ControlTemplate> buttonsAndLists = {
        Button(kIdStart, japanese ? L"開始" : L"Start", {47, 79, 50, 14}, kStyleDefaultButton | kStyleDisabled),
        Button(kIdCancel, japanese ? L"キャンセル" : L"Cancel", {102, 79, 50, 14}),
        {kIdConnectionType, ControlKind::kDropDownList, L"", {7, 20, 145, 30}, kListStyle, 0},
        {kIdDeviceName, ControlKind::kDropDownList, L"", {7, 50, 145, 30}, kListStyle, 0},
    };
    std::vector<ControlTemplate> labels = {
        Text(kIdNone, japanese ? L"接続方法：" : L"Connection Type:", {7, 7, japanese ? 40 : 58, 8}),
        Text(kIdNone, japanese ? L"デバイス名：" : L"Device Name:", {7, 37, japanese ? 41 : 46, 8}),
    };
    // The Japanese template lists the labels first; the focusable controls keep their order.
    std::vector<ControlTemplate> controls = japanese ? labels : buttonsAndLists;
    const std::vector<ControlTemplate>& rest = japanese ? buttonsAndLists : labels;
    controls.insert(controls.end(), rest.begin(), rest.end());
    return {kTemplateSelectMachine, 159, 100, L"TRV-61KZ Firmware Installer", {10, kShellFont}, std::move(controls)};
}

struct PageLayout {
    int templateId;
    const wchar_t* number;
    int textId;
    int pictureId;  // 0: no picture
};

// The page numbers are fixed texts: adding a page means changing the array size, every "/6" and
// the id list of the script writer.
constexpr std::array<PageLayout, 6> kPageLayouts = {{
    {kTemplateStartPage, L"1/6", kStringStartPage, kBitmapMachine},
    {kTemplatePreparePage, L"2/6", kStringPowerOnPage, kBitmapPowerOn},
    {kTemplateConnectPage, L"3/6", kStringConnectPage, kBitmapConnect},
    {kTemplateConfirmPage, L"4/6", kStringConfirmInstall, kBitmapMachine},
    {kTemplateInstallPage, L"5/6", kStringInstalling, 0},
    {kTemplateEndPage, L"6/6", kStringInstallCompleted, kBitmapMachine},
}};

// Every page gets its number, its text and the logo. The install page has a text across the page
// and a progress bar, while the others put a picture at the left and the text beside it, from x
// 152.
DialogTemplate PageTemplate(const PageLayout& layout, Language language)
{
    std::wstring text;
    LoadString(layout.textId, language, text);
    std::vector<ControlTemplate> controls = {Text(kIdPageNumber, layout.number, {314, 2, 12, 8})};
    if (layout.templateId == kTemplateInstallPage) {
        controls.push_back(Text(kIdPageText, text, {6, 16, 320, 54}));
        controls.push_back({kIdProgress, ControlKind::kProgressBar, L"", {8, 86, 310, 14}, 0, 0});
    } else {
        // Starting at y 15, the start text ends at 123 and the others at 107, both above the logo
        // at 134.
        const int textHeight = layout.templateId == kTemplateStartPage ? 108 : 92;
        controls.push_back(Text(kIdPageText, text, {152, 15, 168, textHeight}));
        // The other pictures share kIdNone, so only this one can be told apart by its control id.
        const int pictureControl = layout.templateId == kTemplateConnectPage ? kIdConnectPicture : kIdNone;
        controls.push_back(Picture(pictureControl, layout.pictureId, {7, 15, 133, 126}));
        // The connect text takes five lines at most, so the cause shows in the free lower part of
        // the text's rectangle, down to the logo.
        if (layout.templateId == kTemplateConnectPage) {
            // Begins empty. It spans y 62 to 132, so it overlaps the connect text's rectangle,
            // which reaches 107; a longer connect text would collide with it.
            controls.push_back(Text(kIdConnectCause, L"", {152, 62, 168, 70}));
        }
    }
    // The logo fills the bottom right corner exactly: 209 + 118 is the page width 327, and 134 +
    // 21 its height 155.
    controls.push_back(Picture(kIdLogo, kLogoBitmapId, {209, 134, 118, 21}));
    return {layout.templateId, 327, 155, L"", {12, kShellFont}, std::move(controls)};
}

DialogTemplate AboutTemplate()
{
    return {kTemplateAbout,
            196,
            62,
            L"バージョン情報 TRV-61KZ",
            {9, L"MS UI Gothic"},
            {
                {kIdNone, ControlKind::kIcon, L"", {6, 4, 20, 20}, 0, kAppIconId},
                Text(kIdAboutVersion, L"Version 0,0,0,0", {41, 12, 114, 8}, kStyleCentered | kStyleNoPrefix),
                Text(kIdAboutCopyright, L"Copyright (C) 2022 KOVALTA Corporation", {0, 30, 194, 8}, kStyleCentered),
                Button(kIdOk, L"OK", {73, 44, 50, 14}, kStyleDefaultButton | kStyleGroup),
            }};
}

using TemplateKey = std::pair<int, Language>;

// Makes 16 entries, eight for each language; the About box is stored under both with the same
// content. Since emplace keeps the first entry of a key, a second layout row with the same
// template id would be dropped silently.
std::map<TemplateKey, DialogTemplate> BuildTemplates()
{
    std::map<TemplateKey, DialogTemplate> templates;
    for (Language language : {Language::kEnglish, Language::kJapanese}) {
        templates.emplace(TemplateKey{kTemplateSelectMachine, language}, SelectMachineTemplate(language));
        for (const PageLayout& layout : kPageLayouts) {
            templates.emplace(TemplateKey{layout.templateId, language}, PageTemplate(layout, language));
        }
        templates.emplace(TemplateKey{kTemplateAbout, language}, AboutTemplate());
    }
    return templates;
}

} // namespace

// The result points into the static table, so the caller must not free it; an id or language not
// in the table gives null. The table copies kShellFont when first built, so the first call must
// come after this file's globals are initialized.
const DialogTemplate* FindDialogTemplate(int id, Language language)
{
    static const std::map<TemplateKey, DialogTemplate> templates = BuildTemplates();
    const auto found = templates.find({id, language});
    return found == templates.end() ? nullptr : &found->second;
}
