#pragma once
// The machine as a USB printer on an emulated usbfs: a umockdev testbed holding one device with a
// printer-class interface (7/1/2, a bulk-out and a bulk-in endpoint) on bus 1 and its node
// /dev/bus/usb/001/DDD, and a responder that plays the kernel and the machine behind that node.
// Like a real device that restarts, it can come back under another device number and port; a
// descriptor still open on an old node then fails with ENODEV, and the old node is gone (ENOENT).
//
// The responder answers vendor reads with the reply scripted for the request code, takes vendor
// writes, answers the printer class's GET_DEVICE_ID when it names configuration index 0 and the
// printer interface, keeps bulk-out data and hands out scripted bulk-in data; anything else
// stalls. Given a behaviour, the behaviour answers the vendor requests and GET_DEVICE_ID instead.
// It records every setup packet with its data stage and every usbfs request in the order they
// came.
//
// As with the kernel, a descriptor belongs to the device that had its node when it was opened,
// also after another device has taken the node over.
//
// umockdev answers the node's ioctls on a worker thread of its own, but each call of the process
// under test waits for its answer, so everything a call caused is recorded when it returns.
//
// The testbed has to exist before libusb is initialised in the process (libusb looks for usbfs
// then), and the program has to be linked with umockdev's preload library.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"


struct SSetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    // Outgoing data, or the data the device sent back.
    Bytes data;

    bool operator==(const SSetupPacket&) const = default;
};

inline SSetupPacket Packet(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           std::uint16_t length, Bytes data)
{
    return {requestType, request, value, index, length, std::move(data)};
}

// Where a device sits on bus 1: its device number (the node /dev/bus/usb/001/DDD) and its port as
// the kernel names the device in sysfs ("1-1", "1-2", ...).
struct SUsbAddress {
    int deviceNumber = 2;
    std::string port = "1-1";
};

// The machine behind the device in place of the scripted replies. Called on umockdev's worker
// thread, one request at a time.
class IUsbPrinterBehaviour {
public:
    virtual ~IUsbPrinterBehaviour() = default;
    // The data stage of a vendor read or write (0xC1, 0x41) or of GET_DEVICE_ID, at most
    // setup.length bytes (a write's outgoing data is in setup.data); nothing stalls the request.
    virtual std::optional<Bytes> Control(const SSetupPacket& setup) = 0;
};

class CEmulatedUsbPrinter {
public:
    // The printer interface has the number given, after as many vendor-specific interfaces. The
    // behaviour, when given, outlives the printer.
    explicit CEmulatedUsbPrinter(std::string serial = "K61Z0001", std::uint8_t printerInterface = 0,
                                 SUsbAddress address = {}, IUsbPrinterBehaviour* behaviour = nullptr);
    ~CEmulatedUsbPrinter();
    CEmulatedUsbPrinter(const CEmulatedUsbPrinter&) = delete;
    CEmulatedUsbPrinter& operator=(const CEmulatedUsbPrinter&) = delete;

    // The usbfs node the device has now.
    std::string NodePath() const;
    // "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:<serial>;"
    std::string DeviceId() const;
    static std::string DeviceId(const std::string& serial);

    // The data stage of every later vendor read of the code (cut to the length asked for). A code
    // without a reply stalls.
    void SetVendorReply(std::uint16_t code, Bytes reply);
    // Bytes for the bulk-in endpoint, taken by the following bulk reads. While none wait, a
    // bulk-in transfer stays pending until it is cancelled.
    void QueueBulkIn(Bytes data);
    // Whether a kernel driver (usblp) holds the printer interface.
    void SetKernelDriverBound(bool bound);
    bool IsKernelDriverBound() const;

    // Faults of the device and its node:
    // every claim of the interface answered EBUSY, as while another program (CUPS's backend) has it;
    void SetInterfaceClaimedElsewhere(bool claimed);
    // control transfers taken but never answered, until the host discards them;
    void SetHoldControlTransfers(bool hold);
    // the GET_DEVICE_ID reply, length prefix included, in place of the right one;
    void SetDeviceIdReply(Bytes reply);
    // the node's permission bits (0000: nobody but a process that overrides them may open it).
    void SetNodeMode(unsigned int mode);
    // The emulated device tree readable by every user, so that a process run as another user finds
    // the devices added so far and reaches their responders; their nodes keep their own modes.
    void ShareWithOtherUsers();

    // Unplugged, the node is gone and every request on a node still open fails with ENODEV, but
    // for the transfers still pending then, which end with ESHUTDOWN and can be reaped; plugging
    // in brings the device back under the same node, or under the address given.
    void Unplug();
    void PlugIn();
    void PlugIn(const SUsbAddress& address);
    // Another printer of the same model, with another serial number, at that address (which may
    // be one this printer had before). It answers only GET_DEVICE_ID. Its sysfs entry may show
    // another serial than the device: the tree as it was read an instant before the number was
    // taken over.
    void AddOtherPrinter(const std::string& serial, const SUsbAddress& address, const std::string& sysfsSerial = {});
    // Every setup packet the other printers received.
    std::vector<SSetupPacket> OtherPrintersSetupPackets() const;

    std::vector<SSetupPacket> SetupPackets() const;
    // One entry per bulk-out transfer.
    std::vector<Bytes> BulkOutTransfers() const;
    // The usbfs requests, such as "claim 0", "release 0", "disconnect-claim 0", "connect 0",
    // "getdriver 0", "submit control", "submit bulk-out", "submit bulk-in", "discard", "reap".
    // Reaps that found nothing to hand back are left out.
    std::vector<std::string> UsbfsRequests() const;
    void ClearRecords();

    // The handler of a device's requests, run on umockdev's worker thread.
    class CResponder;

private:
    // A node's ioctl handler, which hands each descriptor's requests to the device it was opened on.
    class CNodeSwitch;

    void AddDevice(const std::string& serial, CResponder& responder, const SUsbAddress& address);
    void RemoveDevice(const SUsbAddress& address);

    std::string m_strSerial;
    std::uint8_t m_nPrinterInterface;
    SUsbAddress m_address;
    struct _UMockdevTestbed* m_pTestbed;
    std::unique_ptr<CResponder> m_pResponder;
    std::vector<std::unique_ptr<CResponder>> m_others;
    std::map<std::string, std::unique_ptr<CNodeSwitch>> m_nodes;
};
