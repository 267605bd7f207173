#pragma once
// Page 2: switching the machine on; its text and buttons are the page framework's.
#include "app/firmware_installer_page.h"

class CPrepareInstallPage : public CFirmwareInstallerPage {
public:
    CPrepareInstallPage();
};
