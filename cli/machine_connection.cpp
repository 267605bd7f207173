#include "cli/machine_connection.h"

#include "protocol/controller_service.h"

CMachineConnection::CMachineConnection(const std::wstring& deviceName, NoticeTarget simulatorNotices)
{
    // A disconnect makes the real port current again, so every connection asks for the simulator
    // anew, before the updater connects.
    if (simulatorNotices != 0) {
        UseSimulatedMachine(simulatorNotices);
    }
    m_pUpdater = std::make_unique<CVeskUpdater>(deviceName, kConnectionTypeUSB);
    m_pUpdater->LoadImages();
    m_pUpdater->SetCurrentImage(-1);
}

CMachineConnection::~CMachineConnection()
{
    DisconnectMachine();
}
