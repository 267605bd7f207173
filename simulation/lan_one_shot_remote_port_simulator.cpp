/*
 * Opens the LAN port through its base class and then posts a device-change notice to the stored
 * target, so SetNotifyWindow has to be called before the Open whose notice is wanted.
 */
#include "simulation/lan_one_shot_remote_port_simulator.h"

CLANOneShotRemotePortSimulator::CLANOneShotRemotePortSimulator(std::uint32_t timeoutMilliseconds,
                                                               std::uint16_t controlPort, std::uint16_t dataPort)
    : CLANOneShotRemoteControlPort(timeoutMilliseconds, controlPort, dataPort)
    , m_hNotifyWindow(0)
{
}

bool CLANOneShotRemotePortSimulator::Open()
{
    if (!CLANOneShotRemoteControlPort::Open()) {
        return false;
    }
    PostDeviceNotice(m_hNotifyWindow, kNoticeDevNodesChanged, 0);
    return true;
}

void CLANOneShotRemotePortSimulator::SetNotifyWindow(NoticeTarget window)
{
    m_hNotifyWindow = window;
}
