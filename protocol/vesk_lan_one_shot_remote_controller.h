#pragma once
// The TRV-61KZ on the network over the one-shot TCP port, or over the LAN simulator port.

#include <cstdint>

#include "protocol/vesk_lan_remote_controller_base.h"
#include "simulation/lan_one_shot_remote_port_simulator.h"
#include "transport/lan_one_shot_remote_control_port.h"

class CVeskLANOneShotRemoteController : public CVeskLANRemoteControllerBase {
public:
    // The time-out bounds every connect, send and receive of both ports. Only tests choose other
    // TCP ports than the machine's own.
    explicit CVeskLANOneShotRemoteController(std::uint32_t timeoutMilliseconds,
                                             std::uint16_t controlPort = kLanControlPort,
                                             std::uint16_t dataPort = kLanDataPort);
    ~CVeskLANOneShotRemoteController() override;

    void SetSimulatorWindow(NoticeTarget window) override;

private:
    CLANOneShotRemoteControlPort m_lanPort;
    CLANOneShotRemotePortSimulator m_simulatorPort;
};
