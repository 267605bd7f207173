#pragma once
// The protocol controller with the connection-specific operations reduced to their port: what is
// left to check is the command protocol itself.

#include "protocol/vesk_remote_controller.h"

class CTestController final : public CVeskRemoteController {
public:
    explicit CTestController(IRemoteControlPort* port) : CVeskRemoteController(port) {}
    int EnumerateDevices() override { return 0; }
    const wchar_t* GetPortName() override { return m_pPort->GetName(); }
    const wchar_t* GetDeviceName(int) override { return nullptr; }
    bool Open(const std::wstring&) override { return OpenPort(); }
    void Disconnect() override { ClosePort(); }
    bool OpenSimulator(NoticeTarget) override { return false; }
    std::uint8_t GetConnectionType() override { return kConnectionTypeUSB; }
};
