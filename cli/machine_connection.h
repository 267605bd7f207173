#pragma once
// The controller service connected to one machine for as long as the object lives, through an
// updater set up as the wizard sheet sets up its own: images loaded, no install running. The
// simulated machine when a notice target for it is given, else the machine's USB device.

#include <memory>
#include <string>

#include "platform/device_notice.h"
#include "updater/vesk_updater.h"

// The only connection the installer offers.
inline constexpr const wchar_t* kConnectionName = L"USB";

class CMachineConnection {
public:
    // simulatorNotices: where the simulated port's device notices go; 0 for the machine on USB.
    CMachineConnection(const std::wstring& deviceName, NoticeTarget simulatorNotices);
    // Stops the service's monitor and closes the port.
    ~CMachineConnection();
    CMachineConnection(const CMachineConnection&) = delete;
    CMachineConnection& operator=(const CMachineConnection&) = delete;

    CVeskUpdater& Updater() { return *m_pUpdater; }

private:
    std::unique_ptr<CVeskUpdater> m_pUpdater;
};
