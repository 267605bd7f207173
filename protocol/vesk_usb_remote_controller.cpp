#include "protocol/vesk_usb_remote_controller.h"

CVeskUSBRemoteController::CVeskUSBRemoteController(bool asynchronous)
    : CVeskRemoteController(&m_usbPort)
    , m_strDriverName(kVeskDriverName)
    , m_usbPort(asynchronous)
{
}

CVeskUSBRemoteController::~CVeskUSBRemoteController() = default;

// SetPort is public: a port made current from outside is none of ours, and the operations that
// need the USB port's own members then keep to the real port.
CUSBRemoteControlPort& CVeskUSBRemoteController::CurrentPort()
{
    if (GetCurrentPort() == &m_simulatorPort) {
        return m_simulatorPort;
    }
    return m_usbPort;
}

int CVeskUSBRemoteController::EnumerateDevices()
{
    return CurrentPort().ListDevices(m_strDriverName.c_str(), false);
}

const wchar_t* CVeskUSBRemoteController::GetPortName()
{
    return m_pPort->GetName();
}

const wchar_t* CVeskUSBRemoteController::GetDeviceName(int index)
{
    return CurrentPort().GetListedDevice(index);
}

bool CVeskUSBRemoteController::Open(const std::wstring& deviceName)
{
    CurrentPort().SetDeviceName(deviceName);
    return OpenPort();
}

void CVeskUSBRemoteController::Disconnect()
{
    SetPort(&m_usbPort);
    ClosePort();
}

bool CVeskUSBRemoteController::OpenSimulator(NoticeTarget window)
{
    m_simulatorPort.SetNotifyWindow(window);
    IRemoteControlPort* previous = SetPort(&m_simulatorPort);
    if (Open(m_strDriverName)) {
        return true;
    }
    // A caller with a notice target waits for the simulated machine to appear.
    if (window == 0 && previous != nullptr) {
        SetPort(previous);
    }
    return false;
}

bool CVeskUSBRemoteController::GetDeviceId(std::wstring& id)
{
    const bool read = CurrentPort().ReadDeviceId(id);
    // The port asks its device below the port contract; the trace takes the answer from here.
    if (IsTraced(TraceDomain::kUsb)) {
        TraceDomain domain;
        CTraceEvent event(TraceDomain::kUsb, "device-id");
        event.Text("port", DescribeCurrentPort(domain)).Flag("ok", read);
        if (read) {
            event.Text("id", id);
        } else {
            event.Text("cause", FailureCauseKey(CurrentPort().GetLastFailureCause()));
        }
    }
    return read;
}

std::uint8_t CVeskUSBRemoteController::GetConnectionType()
{
    return kConnectionTypeUSB;
}

SLockFileFault CVeskUSBRemoteController::GetAccessLockFault()
{
    return CurrentPort().GetAccessLockFault();
}

const char* CVeskUSBRemoteController::DescribeCurrentPort(TraceDomain& domain)
{
    domain = TraceDomain::kUsb;
    return GetCurrentPort() == &m_simulatorPort ? "usb-simulator" : "usb";
}
