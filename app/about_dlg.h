#pragma once
// The About box: the program's version and copyright line, read from its version information.
#include <optional>
#include <string>

#include "app/dialog.h"
#include "resources/version_info.h"

// The system menu's command that opens the About box.
inline constexpr unsigned kSysCommandAbout = 0x0010;

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(const std::wstring& title);

    // The version and copyright lines of the information: true when the copyright line was found.
    // Without information both lines are empty; without its strings they are the fallback lines.
    static bool ReadVersionInfo(const std::optional<CVersionInfo>& info, std::wstring& version,
                                std::wstring& copyright);

protected:
    bool OnInitDialog() override;

private:
    std::wstring m_strVersion;
    std::wstring m_strCopyright;
    std::wstring m_strTitle;
};

// The system commands the program's windows handle themselves: the About box, captioned with the
// program title. False for every other command.
bool HandleSysCommand(unsigned command);
