#pragma once
// The TRV-61KZ on the network, reached through its CUPS queue: the queue names the machine's host,
// and a LAN port owned by the derived class talks to it. A second queue port wraps the LAN
// simulator port.

#include <string>

#include "protocol/vesk_remote_controller.h"
#include "transport/lan_printer_remote_control_port.h"

class CVeskLANRemoteControllerBase : public CVeskRemoteController {
public:
    // Both ports belong to the derived class and must outlive this object.
    CVeskLANRemoteControllerBase(ILANRemoteControlPort* lanPort, ILANRemoteControlPort* simulatorPort);
    ~CVeskLANRemoteControllerBase() override;

    // The machine queues whose device names a network host; the count, or -1.
    int EnumerateDevices() override;
    // The printer name of the real queue port, whichever port is current.
    const wchar_t* GetPortName() override;
    const wchar_t* GetDeviceName(int index) override;
    // Names the real queue port, and the simulator's too while it is current, then opens the
    // current one.
    bool Open(const std::wstring& deviceName) override;
    void Disconnect() override;
    // Makes the simulator's queue port current, under the queue the real one was last given, and
    // opens it; when that fails the previous port comes back.
    bool OpenSimulator(NoticeTarget window) override;
    std::uint8_t GetConnectionType() override;
    // The target the LAN simulator notifies; nothing here.
    virtual void SetSimulatorWindow(NoticeTarget window);

protected:
    const char* DescribeCurrentPort(TraceDomain& domain) override;

private:
    CLANPrinterRemoteControlPort& CurrentPrinterPort();

    CLANPrinterRemoteControlPort m_printerPort;
    CLANPrinterRemoteControlPort m_simulatorPrinterPort;
    std::wstring m_strDriverName;
};
