#include "protocol/vesk_lan_one_shot_remote_controller.h"

// The base only keeps the two addresses; the ports are constructed before anything uses them.
CVeskLANOneShotRemoteController::CVeskLANOneShotRemoteController(std::uint32_t timeoutMilliseconds,
                                                                 std::uint16_t controlPort, std::uint16_t dataPort)
    : CVeskLANRemoteControllerBase(&m_lanPort, &m_simulatorPort)
    , m_lanPort(timeoutMilliseconds, controlPort, dataPort)
    , m_simulatorPort(timeoutMilliseconds, controlPort, dataPort)
{
}

CVeskLANOneShotRemoteController::~CVeskLANOneShotRemoteController() = default;

void CVeskLANOneShotRemoteController::SetSimulatorWindow(NoticeTarget window)
{
    m_simulatorPort.SetNotifyWindow(window);
}
