#pragma once
// Page 5 of the TRV-61KZ: starts the install and shows it image by image.
#include <string>

#include "app/install_firmware_page.h"

struct SInstallResult;

class CVeskInstallFirmwarePage : public CInstallFirmwarePage {
public:
    explicit CVeskInstallFirmwarePage(int connectionType);

    bool OnInitDialog() override;
    void OnStatusTimer() override;

    // "USB" for the USB connection, "???" for any other.
    std::wstring GetConnectionName() const;

private:
    // The install text with the step counter when more than one image is to be installed.
    void UpdateInstallText(int count);
    void ShowEnd(const SInstallResult& result);

    int m_nShownStep;  // 1-based
    int m_nConnectionType;
    bool m_bEndShown;

    // The success text has been shown; once per program run.
    static bool s_bDoneShown;
};
