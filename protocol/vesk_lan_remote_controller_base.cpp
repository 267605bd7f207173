#include "protocol/vesk_lan_remote_controller_base.h"

CVeskLANRemoteControllerBase::CVeskLANRemoteControllerBase(ILANRemoteControlPort* lanPort,
                                                           ILANRemoteControlPort* simulatorPort)
    : CVeskRemoteController(&m_printerPort)
    , m_printerPort(lanPort)
    , m_simulatorPrinterPort(simulatorPort)
    , m_strDriverName(kVeskDriverName)
{
}

CVeskLANRemoteControllerBase::~CVeskLANRemoteControllerBase() = default;

CLANPrinterRemoteControlPort& CVeskLANRemoteControllerBase::CurrentPrinterPort()
{
    if (GetCurrentPort() == &m_simulatorPrinterPort) {
        return m_simulatorPrinterPort;
    }
    return m_printerPort;
}

int CVeskLANRemoteControllerBase::EnumerateDevices()
{
    return m_printerPort.EnumeratePrinters(m_strDriverName.c_str());
}

const wchar_t* CVeskLANRemoteControllerBase::GetPortName()
{
    return m_printerPort.GetName();
}

const wchar_t* CVeskLANRemoteControllerBase::GetDeviceName(int index)
{
    return m_printerPort.GetPrinterName(index);
}

bool CVeskLANRemoteControllerBase::Open(const std::wstring& deviceName)
{
    // The real queue port always carries the name (it is the port name reported); the simulator's
    // queue port, which nothing else names, takes it when it is the one to open.
    m_printerPort.SetPrinterName(deviceName);
    CurrentPrinterPort().SetPrinterName(deviceName);
    return OpenPort();
}

void CVeskLANRemoteControllerBase::Disconnect()
{
    ClosePort();
    SetPort(&m_printerPort);
}

bool CVeskLANRemoteControllerBase::OpenSimulator(NoticeTarget window)
{
    SetSimulatorWindow(window);
    IRemoteControlPort* previous = SetPort(&m_simulatorPrinterPort);
    // A queue port without a printer name refuses to open: the simulator answers under the queue
    // of the real machine.
    m_simulatorPrinterPort.SetPrinterName(m_printerPort.GetName());
    if (OpenPort()) {
        return true;
    }
    if (previous != nullptr) {
        SetPort(previous);
    }
    return false;
}

std::uint8_t CVeskLANRemoteControllerBase::GetConnectionType()
{
    return kConnectionTypeLAN;
}

void CVeskLANRemoteControllerBase::SetSimulatorWindow(NoticeTarget /*window*/)
{
}

const char* CVeskLANRemoteControllerBase::DescribeCurrentPort(TraceDomain& domain)
{
    domain = TraceDomain::kLan;
    return GetCurrentPort() == &m_simulatorPrinterPort ? "lan-simulator" : "lan-printer";
}
