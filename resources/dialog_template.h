#pragma once
// The layouts of the program's dialogs, in dialog units, in both languages: the machine selection
// dialog, the six wizard pages and the About box. The user interface builds its windows from them.
#include <string>
#include <vector>

#include "resources/string_table.h"

enum DialogTemplateId : int {
    kTemplateSelectMachine = 144,
    kTemplateStartPage = 10301,
    kTemplateConfirmPage = 10303,
    kTemplateConnectPage = 10304,
    kTemplateEndPage = 10305,
    kTemplateInstallPage = 10306,
    kTemplatePreparePage = 10307,
    kTemplateAbout = 11000,
};

// Control ids the program's code refers to.
enum ControlId : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdStart = 1002,
    kIdConnectionType = 1003,
    kIdDeviceName = 1004,
    kIdConnectPicture = 1005,
    kIdConnectCause = 1006,  // under the connect page's text: why the machine cannot be opened
    kIdPageText = 10351,
    kIdProgress = 10352,
    kIdPageNumber = 10353,
    kIdLogo = 10354,
    kIdAboutVersion = 11001,
    kIdAboutCopyright = 11002,
    kIdNone = -1,
};

// The pictures the program carries.
enum ImageId : int {
    kAppIconId = 128,
    kBitmapConnect = 134,
    kBitmapMachine = 136,
    kBitmapPowerOn = 137,
    kLogoBitmapId = 138,
};

enum class ControlKind { kPushButton, kStaticText, kPicture, kIcon, kDropDownList, kProgressBar };

enum ControlStyle : unsigned {
    kStyleDefaultButton = 0x01,
    kStyleDisabled = 0x02,
    kStyleCentered = 0x04,
    kStyleNoPrefix = 0x08,  // ampersands shown as written
    kStyleGroup = 0x10,
    kStyleTabStop = 0x20,
};

struct DialogRect {
    int x;
    int y;
    int width;
    int height;
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::wstring text;
    DialogRect rect;
    unsigned style;
    int imageId;  // the bitmap of a picture, the icon of an icon; 0 for none
};

struct DialogFont {
    int pointSize;
    std::wstring faceName;
};

struct DialogTemplate {
    int id;
    int width;
    int height;
    std::wstring caption;
    DialogFont font;
    std::vector<ControlTemplate> controls;  // in template order, which is also the tab order
};

// The template of the id in the language; null for an id the program does not have.
const DialogTemplate* FindDialogTemplate(int id, Language language);
