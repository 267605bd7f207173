#pragma once
// The machine's USB device, opened through its usbfs node with libusb.
//
// Control requests go to the device without claiming its printer interface: the kernel lets
// vendor requests and the printer class's GET_DEVICE_ID through usbfs while another driver (usblp,
// or CUPS's USB backend delivering a job) holds the interface. So status polling and the device
// ID check go on while CUPS hands the machine an image. Bulk transfers need the interface: each
// one claims it for the exchange, detaching the kernel's driver while it runs and re-attaching it
// afterwards.

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/failure_cause.h"

struct libusb_device_handle;

// Whether this process may open the usbfs node as the device is opened: kNone when it may, else
// why not. Nothing is sent to the device.
FailureCause UsbDeviceNodeAccess(const std::string& path);

class CUsbPrinterDevice {
public:
    // Opens the usbfs node (for example /dev/bus/usb/001/004) for reading and writing and finds
    // its printer-class interface with that interface's bulk endpoints. Null, with the cause, when
    // the node cannot be opened or the device has no printer-class interface.
    static std::unique_ptr<CUsbPrinterDevice> Open(const std::string& path, FailureCause& cause);
    ~CUsbPrinterDevice();
    CUsbPrinterDevice(const CUsbPrinterDevice&) = delete;
    CUsbPrinterDevice& operator=(const CUsbPrinterDevice&) = delete;

    // A control request with incoming data: the byte count received, or -1.
    int ControlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                  void* buffer, std::uint16_t length);
    // A control request with outgoing data (none when length is 0): true when the device took it.
    bool ControlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const void* data, std::uint16_t length);
    // Writes all of the data to the printer interface's bulk-out endpoint.
    bool BulkWrite(const void* data, int length);
    // Reads at most length bytes from the bulk-in endpoint: the count, 0 when nothing came within
    // a short wait, -1 on failure.
    int BulkRead(void* buffer, int length);

    // The printer-class interface as the class requests address it.
    std::uint8_t InterfaceNumber() const { return m_nInterface; }
    std::uint8_t AlternateSetting() const { return m_nAlternateSetting; }
    // The index of the active configuration among the device's configurations.
    std::uint8_t ConfigurationIndex() const { return m_nConfigurationIndex; }

    // Why the last transfer failed; kNone after one that succeeded.
    FailureCause LastFailureCause() const { return m_lastCause; }

private:
    CUsbPrinterDevice() = default;
    // Keeps the cause of a libusb result; true for success.
    bool Record(int result);
    // The same for an outgoing transfer, which succeeds only when the device took all of it.
    bool RecordWhole(int result, int transferred, int length);

    int m_fd = -1;
    libusb_device_handle* m_pHandle = nullptr;
    std::uint8_t m_nInterface = 0;
    std::uint8_t m_nAlternateSetting = 0;
    std::uint8_t m_nConfigurationIndex = 0;
    std::uint8_t m_nBulkOutEndpoint = 0;
    std::uint8_t m_nBulkInEndpoint = 0;
    FailureCause m_lastCause = FailureCause::kNone;
};
