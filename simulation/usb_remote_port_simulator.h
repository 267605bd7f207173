#pragma once
// A USB port whose machine is a simulator program on the same computer. It keeps the open, lock
// and vendor-request logic of the USB port and carries every device operation over the simulator
// channel instead of the operating system; its device is the mapping of the machine's block. Its
// causes are simple: no simulated machine of the name is no device, a failed exchange is one with a
// machine that has gone, and a file in memory that cannot be copied for the machine is another
// cause. Its file hand-overs are no spooler jobs: their state is unknown and they cannot be
// cancelled.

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
    SendState GetLastSendState() override;
    bool CancelLastSend() override;

    // The target of the device-change notices of the next attach.
    void SetNotifyWindow(NoticeTarget window);

protected:
    // There is no device path: the channel opens the machine by its name.
    bool FindDevicePath(const std::wstring& name, std::wstring& path) override;
    // Attaches the channel to the named machine's block.
    bool OpenDevice(const std::wstring& name, const std::wstring& path) override;
    // Detaches, with the Disconnect signal and a notice when the machine is attached.
    bool CloseDevice() override;
    bool IsDeviceOpen() const override;
    // The printer-class GET_DEVICE_ID request; the reply's two-byte length prefix is dropped.
    bool QueryDeviceId(void* buffer, int size) override;
    // Straight onto the control pipe: neither a shortest read nor a longest write applies.
    int VendorGet(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer, int length) override;
    bool VendorSet(std::uint8_t request, std::uint16_t value, std::uint16_t index, const void* data,
                   int length) override;

private:
    bool SendOutputFile(const std::wstring& path);
    // An exchange with the simulated machine fails only when it has gone away or stopped answering.
    void RecordExchange(bool succeeded);

    CUSBSimulatorChannel m_channel;
    NoticeTarget m_hNotifyWindow;
    SharedMemoryHandle m_hMapping;  // kNoSharedMemory while detached
};
