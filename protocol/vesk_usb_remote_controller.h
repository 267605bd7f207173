#pragma once
// The TRV-61KZ over USB: the machine's printer queue and its USB device, or the simulated machine
// through the simulated USB port. The current port is always one of the two owned here.

#include <string>

#include "protocol/vesk_remote_controller.h"
#include "simulation/usb_remote_port_simulator.h"
#include "transport/usb_remote_control_port.h"

class CVeskUSBRemoteController : public CVeskRemoteController {
public:
    // The asynchronous flag goes to the USB port; every controller of the program is synchronous.
    explicit CVeskUSBRemoteController(bool asynchronous = false);
    ~CVeskUSBRemoteController() override;

    // The machine queues on a USB device, by printer name, without trying to open them; the count,
    // or -1 when the listing failed.
    int EnumerateDevices() override;
    const wchar_t* GetPortName() override;
    const wchar_t* GetDeviceName(int index) override;
    bool Open(const std::wstring& deviceName) override;
    // Makes the real USB port current again (closing the port in use) and closes it.
    void Disconnect() override;
    // Makes the simulated port current and opens the simulated machine named after the driver.
    // When that fails the previous port comes back, unless a notice target was given: then the
    // simulated port stays current, waiting for its machine.
    bool OpenSimulator(NoticeTarget window) override;
    // The IEEE 1284 device ID of the open device; a failed query closes the device.
    bool GetDeviceId(std::wstring& id) override;
    std::uint8_t GetConnectionType() override;
    SLockFileFault GetAccessLockFault() override;

protected:
    const char* DescribeCurrentPort(TraceDomain& domain) override;

private:
    CUSBRemoteControlPort& CurrentPort();

    std::wstring m_strDriverName;
    CUSBRemotePortSimulator m_simulatorPort;
    CUSBRemoteControlPort m_usbPort;
};
