#pragma once
// Page 3 of the TRV-61KZ: the USB cable between the computer and the machine.
#include "app/bitmap.h"
#include "app/connect_machine_page.h"

class CVeskConnectMachinePage : public CConnectMachinePage {
public:
    CVeskConnectMachinePage();

    bool OnInitDialog() override;

private:
    CBitmap m_bitmap;
};
