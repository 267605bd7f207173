#pragma once
// The About box: the program's version and copyright line, read from its version information.
#include <QDialog>
#include <optional>
#include <string>

#include "resources/version_info.h"

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(const std::wstring& title);

    // Builds the box and runs it modally.
    int DoModal();

    // The version and copyright lines of the information: true when the copyright line was found.
    // Without information both lines are empty; without its strings they are the fallback lines.
    static bool ReadVersionInfo(const std::optional<CVersionInfo>& info, std::wstring& version,
                                std::wstring& copyright);

protected:
    bool OnInitDialog();

private:
    std::wstring m_strVersion;
    std::wstring m_strCopyright;
    std::wstring m_strTitle;
};
