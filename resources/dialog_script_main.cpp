// Writes the Windows program's dialog templates as a resource script: every template of the layout
// table, as DIALOGEX resources in dialog units, in English and Japanese.
//
//   trv_dialog_script OUTPUT.rc
//
// The table takes its texts from the string table, so the build runs this program for the target
// (under Wine when cross-compiling). Texts go out as escapes of ASCII, whatever the code page windres
// reads the script in.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/dialog_template.h"

namespace {

// Every template but the About box, which exists once: its caption is replaced at run time, its
// texts are the same in both languages, and the program finds it from any language.
const std::vector<int> kTemplateIds = {kTemplateSelectMachine, kTemplateStartPage, kTemplatePreparePage,
                                       kTemplateConnectPage, kTemplateConfirmPage, kTemplateInstallPage,
                                       kTemplateEndPage};

struct ScriptLanguage {
    Language language;
    const char* statement;
    bool carriesAbout;
};

const ScriptLanguage kScriptLanguages[] = {
    {Language::kEnglish, "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US", false},
    {Language::kJapanese, "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT", true},
};

constexpr int kDefaultCharset = 1;
constexpr int kShiftJisCharset = 128;

bool IsWizardPage(int templateId)
{
    return templateId != kTemplateSelectMachine && templateId != kTemplateAbout;
}

// Pages are child windows of the property sheet, disabled and hidden until the sheet shows them;
// the first page is the one shown first.
std::string DialogStyle(int templateId)
{
    if (!IsWizardPage(templateId)) {
        return "DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU";
    }
    const char* visibility = templateId == kTemplateStartPage ? " | WS_VISIBLE" : "";
    return std::string("DS_SETFONT | DS_CONTROL | WS_CHILD | WS_DISABLED") + visibility;
}

int FontCharset(int templateId)
{
    return IsWizardPage(templateId) ? kShiftJisCharset : kDefaultCharset;
}

// A wide string literal; line feeds as \n, everything else outside printable ASCII, and the
// script's own escape and quote characters, as a four-digit escape.
std::string QuotedText(const std::wstring& text)
{
    std::string quoted = "L\"";
    for (const wchar_t character : text) {
        const bool plain = character >= 0x20 && character < 0x7F && character != L'\\' && character != L'"';
        if (plain) {
            quoted += static_cast<char>(character);
        } else if (character == L'\n') {
            quoted += "\\n";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%04X", static_cast<unsigned>(character) & 0xFFFFu);
            quoted += escape;
        }
    }
    return quoted + "\"";
}

const char* ControlClass(ControlKind kind)
{
    switch (kind) {
    case ControlKind::kPushButton:
        return "Button";
    case ControlKind::kStaticText:
    case ControlKind::kPicture:
    case ControlKind::kIcon:
        return "Static";
    case ControlKind::kDropDownList:
        return "ComboBox";
    case ControlKind::kProgressBar:
        return "msctls_progress32";
    }
    return "";
}

std::string JoinStyles(const std::vector<const char*>& styles)
{
    std::string joined;
    for (const char* style : styles) {
        joined += (joined.empty() ? "" : " | ") + std::string(style);
    }
    return joined;
}

// The styles of the control's class, with the table's flags that only that kind knows.
std::vector<const char*> KindStyles(const ControlTemplate& control)
{
    switch (control.kind) {
    case ControlKind::kPushButton:
        return {(control.style & kStyleDefaultButton) != 0 ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON"};
    case ControlKind::kStaticText: {
        std::vector<const char*> styles = {(control.style & kStyleCentered) != 0 ? "SS_CENTER" : "SS_LEFT"};
        if ((control.style & kStyleNoPrefix) != 0) {
            styles.push_back("SS_NOPREFIX");
        }
        return styles;
    }
    case ControlKind::kPicture:
        return {"SS_BITMAP"};
    case ControlKind::kIcon:
        return {"SS_ICON"};
    case ControlKind::kDropDownList:
        return {"CBS_DROPDOWNLIST", "CBS_SORT", "WS_VSCROLL"};
    case ControlKind::kProgressBar:
        return {"WS_BORDER"};
    }
    return {};
}

// The table's flags that mean the same for every window.
std::vector<const char*> WindowStyles(unsigned style)
{
    std::vector<const char*> styles = {"WS_CHILD", "WS_VISIBLE"};
    if ((style & kStyleDisabled) != 0) {
        styles.push_back("WS_DISABLED");
    }
    if ((style & kStyleGroup) != 0) {
        styles.push_back("WS_GROUP");
    }
    if ((style & kStyleTabStop) != 0) {
        styles.push_back("WS_TABSTOP");
    }
    return styles;
}

// Pictures and icons name their image by its resource id in place of a text.
std::string ControlText(const ControlTemplate& control)
{
    const bool image = control.kind == ControlKind::kPicture || control.kind == ControlKind::kIcon;
    return image ? std::to_string(control.imageId) : QuotedText(control.text);
}

void WriteControl(std::ostream& script, const ControlTemplate& control)
{
    std::vector<const char*> styles = WindowStyles(control.style);
    const std::vector<const char*> kindStyles = KindStyles(control);
    styles.insert(styles.end(), kindStyles.begin(), kindStyles.end());
    const DialogRect& rect = control.rect;
    script << "    CONTROL " << ControlText(control) << ", " << control.id << ", \"" << ControlClass(control.kind)
           << "\", " << JoinStyles(styles) << ", " << rect.x << ", " << rect.y << ", " << rect.width << ", "
           << rect.height << "\n";
}

void WriteDialog(std::ostream& script, const DialogTemplate& dialog)
{
    script << dialog.id << " DIALOGEX 0, 0, " << dialog.width << ", " << dialog.height << "\n"
           << "STYLE " << DialogStyle(dialog.id) << "\n";
    if (!dialog.caption.empty()) {
        script << "CAPTION " << QuotedText(dialog.caption) << "\n";
    }
    script << "FONT " << dialog.font.pointSize << ", " << QuotedText(dialog.font.faceName) << ", 0, 0, "
           << FontCharset(dialog.id) << "\n"
           << "BEGIN\n";
    for (const ControlTemplate& control : dialog.controls) {
        WriteControl(script, control);
    }
    script << "END\n\n";
}

// The whole script; false when the table lacks a template.
bool WriteScript(std::ostream& script)
{
    script << "// Generated by trv_dialog_script from the dialog layout table (resources/dialog_template.cpp).\n"
           << "#include <windows.h>\n\n";
    for (const ScriptLanguage& language : kScriptLanguages) {
        script << language.statement << "\n\n";
        std::vector<int> ids = kTemplateIds;
        if (language.carriesAbout) {
            ids.push_back(kTemplateAbout);
        }
        for (const int id : ids) {
            const DialogTemplate* dialog = FindDialogTemplate(id, language.language);
            if (dialog == nullptr) {
                std::fprintf(stderr, "trv_dialog_script: the layout table has no template %d\n", id);
                return false;
            }
            WriteDialog(script, *dialog);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: trv_dialog_script OUTPUT.rc\n");
        return 2;
    }
    std::ostringstream script;
    if (!WriteScript(script)) {
        return 1;
    }
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    output << script.str();
    output.close();
    if (!output) {
        std::fprintf(stderr, "trv_dialog_script: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
