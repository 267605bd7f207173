#pragma once
// Page 5 of the TRV-61KZ: starts the install and follows it image by image.
#include <string>

#include "app/install_firmware_page.h"

class CVeskInstallFirmwarePage : public CInstallFirmwarePage {
public:
    explicit CVeskInstallFirmwarePage(int connectionType);

    bool OnInitDialog() override;
    void OnStatusTimer(std::uint32_t state, std::uint32_t changes) override;

    // "USB" for the USB connection, "???" for any other.
    std::wstring GetConnectionName() const;

private:
    void UpdateInstallText();
    void ShowProgress(int progress);

    int m_nShownStep;
    int m_nConnectionType;

    // The success text has been shown; once per program run.
    static bool s_bDoneShown;
};
