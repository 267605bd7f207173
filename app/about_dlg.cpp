#include "app/about_dlg.h"

#include <QPushButton>
#include <cstdio>
#include <vector>

#include "app/dialog_builder.h"
#include "app/qt_text.h"
#include "app/resource_images.h"
#include "platform/text.h"
#include "resources/dialog_template.h"

namespace {

const wchar_t* const kFallbackCopyright = L"Copyright (C) 2022 KOVALTA Corporation";

std::vector<std::wstring> SplitVersion(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    std::size_t start = text.find_first_not_of(L" .\t\n");
    while (start != std::wstring::npos) {
        const std::size_t end = text.find_first_of(L" .\t\n", start);
        parts.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(L" .\t\n", end);
    }
    return parts;
}

// "Version 3.10" for 3.1.0.0: the third part follows the second without a separator.
std::wstring VersionLine(const std::wstring& fileVersion)
{
    const std::vector<std::wstring> parts = SplitVersion(fileVersion);
    if (parts.size() >= 3) {
        return FormatText(L"Version %s.%s%s", parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
    }
    return FormatText(L"Version %s", fileVersion.c_str());
}

std::wstring StringPath(std::uint16_t language, std::uint16_t codePage, const wchar_t* name)
{
    wchar_t block[9];
    std::swprintf(block, 9, L"%04x%04x", language, codePage);
    return FormatText(L"\\StringFileInfo\\%s\\%s", block, name);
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
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
    std::wstring fileVersion;
    if (info->QueryTranslation(language, codePage) &&
        info->QueryValue(StringPath(language, codePage, L"FileVersion"), fileVersion)) {
        version = VersionLine(fileVersion);
        if (info->QueryValue(StringPath(language, codePage, L"LegalCopyright"), copyright)) {
            return true;
        }
    }
    version = L"Version ----";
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
