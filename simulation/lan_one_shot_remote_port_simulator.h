#pragma once
// The LAN port used with a simulated machine: the same frames, ports and access lock as the real
// LAN port, and a device-change notice after every successful Open, so the program reacts as it
// would to a machine being plugged in.

#include "platform/device_notice.h"
#include "transport/lan_one_shot_remote_control_port.h"

class CLANOneShotRemotePortSimulator : public CLANOneShotRemoteControlPort {
public:
    // Only tests choose other ports.
    explicit CLANOneShotRemotePortSimulator(std::uint32_t timeoutMilliseconds,
                                            std::uint16_t controlPort = kLanControlPort,
                                            std::uint16_t dataPort = kLanDataPort);

    // Posts the notice (event kNoticeDevNodesChanged, parameter 0) after every Open that succeeds,
    // also when the port was open already. No target set, no notice.
    bool Open() override;

    void SetNotifyWindow(NoticeTarget window);

private:
    NoticeTarget m_hNotifyWindow;
};
