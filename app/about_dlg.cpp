/*
 * Fills and shows the modal About box. HandleSysCommand recognises the system menu's command and
 * runs a CAboutDlg with the program title; as the dialog opens, OnInitDialog has ReadVersionInfo
 * fill the two lines and writes them into the controls. ReadVersionInfo works on the information
 * it is handed and needs no window.
 */
#include "app/about_dlg.h"

#include "platform/text.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

namespace {

const wchar_t* const kFallbackCopyright = L"Copyright (C) 2022 KOVALTA Corporation";

// "Version 3.10" for 3.1.0.0.
std::wstring VersionLine(const std::wstring& fileVersion)
{
    return FormatText(L"Version %s", DisplayVersion(fileVersion).c_str());
}

} // namespace

CAboutDlg::CAboutDlg(const std::wstring& title)
    : CDialog(kTemplateAbout)
    , m_strTitle(title)
{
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
    CDialog::OnInitDialog();
    SetDlgItemText(kIdAboutVersion, m_strVersion);
    SetDlgItemText(kIdAboutCopyright, m_strCopyright);
    GotoDlgCtrl(kIdOk);
    if (!m_strTitle.empty()) {
        SetWindowText(FormatText(L"About %s", m_strTitle.c_str()));
    }
    return true;
}

bool HandleSysCommand(unsigned command)
{
    // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
    // becomes 0x0010 and matches.
    if ((command & 0xFFF0) != kSysCommandAbout) {
        return false;
    }
    CAboutDlg(LoadString(kStringAppTitle)).DoModal();
    return true;
}
