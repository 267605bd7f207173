#include "app/about_dlg.h"

#include <QPushButton>

#include "app/dialog_builder.h"
#include "app/qt_text.h"
#include "app/resource_images.h"
#include "platform/text.h"
#include "resources/dialog_template.h"

namespace {

const wchar_t* const kFallbackCopyright = L"Copyright (C) 2022 KOVALTA Corporation";

// "Version 3.10" for 3.1.0.0.
std::wstring VersionLine(const std::wstring& fileVersion)
{
    return FormatText(L"Version %s", DisplayVersion(fileVersion).c_str());
}

} // namespace

CAboutDlg::CAboutDlg(const std::wstring& title)
    : m_strTitle(title)
{
}

int CAboutDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

bool CAboutDlg::ReadVersionInfo(const std::optional<CVersionInfo>& info, std::wstring& version,
                                std::wstring& copyright)
{
    version.clear();
    copyright.clear();
    if (!info) {
        return false;
    }
    std::wstring fileVersion;
    if (info->QueryStringValue(L"FileVersion", fileVersion)) {
        version = VersionLine(fileVersion);
        if (info->QueryStringValue(L"LegalCopyright", copyright)) {
            return true;
        }
    }
    version = VersionLine(kUnreadVersion);
    copyright = kFallbackCopyright;
    return false;
}

bool CAboutDlg::OnInitDialog()
{
    ReadVersionInfo(LoadOwnVersionInfo(), m_strVersion, m_strCopyright);
    const DialogTemplate* dialogTemplate = FindDialogTemplate(kTemplateAbout, GetUserLanguage());
    CreateDialogControls(this, *dialogTemplate, MakeDialogFont(dialogTemplate->font));
    setWindowTitle(ToQString(dialogTemplate->caption));
    setWindowIcon(LoadIconResource(kAppIconId));
    SetDlgItemText(this, kIdAboutVersion, m_strVersion);
    SetDlgItemText(this, kIdAboutCopyright, m_strCopyright);
    if (auto* ok = GetDlgItemAs<QPushButton>(this, kIdOk)) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        ok->setFocus();
    }
    if (!m_strTitle.empty()) {
        setWindowTitle(ToQString(FormatText(L"About %s", m_strTitle.c_str())));
    }
    return true;
}
