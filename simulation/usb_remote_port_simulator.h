#pragma once
// A USB port whose machine is a simulator program on the same computer. It keeps the open, lock
// and vendor-request logic of the USB port and carries every device operation over the simulator
// channel instead of the operating system. Its causes are simple: no simulated machine of the name
// is no device, a failed exchange is one with a machine that has gone, and a file in memory that
// cannot be copied for the machine is another cause.

#include "platform/device_notice.h"
#include "simulation/usb_simulator_channel.h"
#include "transport/usb_remote_control_port.h"

class CUSBRemotePortSimulator : public CUSBRemoteControlPort {
public:
    CUSBRemotePortSimulator();
    ~CUSBRemotePortSimulator() override;

    // Hands the simulator the file's path; the document name is not sent. A source without a path
    // (a file in memory) is written, from its position to its end, to a private file first, whose
    // path goes over; that file is removed once the simulator has answered.
    bool SendFile(CFile& source, const wchar_t* documentName) override;
    // Repeats until all is sent, also while the machine holds bulk-out.
    bool BulkWrite(const void* data, int length) override;
    int BulkRead(void* buffer, int length) override;

    // The target of the device-change notices of the next attach.
    void SetNotifyWindow(NoticeTarget window);

protected:
    // There is no device path: the channel opens the machine by its name.
    bool FindDevicePath(const std::wstring& name, std::wstring& path) override;
    DeviceHandle OpenDevice(const std::wstring& name, const std::wstring& path) override;
    bool CloseDevice(DeviceHandle handle) override;
    // The printer-class GET_DEVICE_ID request; the reply's two-byte length prefix is dropped.
    bool QueryDeviceId(DeviceHandle handle, void* buffer, int size) override;
    // Straight onto the control pipe: neither a shortest read nor a longest write applies.
    int VendorGet(DeviceHandle handle, std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer,
                  int length) override;
    bool VendorSet(DeviceHandle handle, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   const void* data, int length) override;

private:
    bool SendOutputFile(const std::wstring& path);
    // An exchange with the simulated machine fails only when it has gone away or stopped answering.
    void RecordExchange(bool succeeded);

    CUSBSimulatorChannel m_channel;
    NoticeTarget m_hNotifyWindow;
};
