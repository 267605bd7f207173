/*
 * Plays a USB printer at the level of usbfs, so that libusb can talk to it without hardware. A
 * umockdev testbed shows the device in sysfs and provides its node; ioctls on that node arrive as
 * signals at a CNodeSwitch, which passes them to the CResponder the descriptor was opened on. The
 * responder acts as kernel and device in one: it answers control requests, queues URBs until they
 * are reaped, and records what it was asked. Tests script its replies and read its records through
 * CEmulatedUsbPrinter, under the responder's mutex. Plugging and unplugging change the testbed and
 * the responder's current node together.
 */
#include "tests/support/emulated_usb_printer.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

namespace {

// With /sys in front, as the removal calls need it; the P: lines of a record name the same path
// without it.
constexpr const char* kHubSysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/";
constexpr const char* kKernelDriver = "usblp";
// Given in the configuration descriptor and in the answer to GET_CONFIGURATION. The
// bConfigurationValue attribute in DeviceRecord has to agree with it.
constexpr std::uint8_t kConfigurationValue = 1;
// A control URB's buffer starts with the setup packet, and the data stage follows behind these
// bytes.
constexpr int kSetupSize = 8;
// The kernel's number for high speed, which fits the speed=480 attribute in DeviceRecord.
constexpr int kUsbSpeedHigh = 3;

void Append(Bytes& bytes, std::initializer_list<std::uint8_t> more)
{
    for (std::uint8_t byte : more) {
        bytes.push_back(byte);
    }
}

// Device, configuration, the interfaces before the printer's (vendor-specific, no endpoints),
// then the printer interface 7/1/2 with its two bulk endpoints (0x01 out, 0x82 in).
Bytes Descriptors(std::uint8_t printerInterface)
{
    // The configuration's own descriptor, one for each interface before the printer's, the printer
    // interface and its two endpoints: 32 bytes for printer interface 0, 41 for interface 1. It
    // has to match what is appended below, since a reader uses it to find the end.
    const int totalLength = 9 + 9 * printerInterface + 9 + 7 + 7;
    Bytes bytes;
    // The vendor and product IDs stand here low byte first and have to agree with idVendor and
    // idProduct in DeviceRecord.
    Append(bytes, {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x09, 0x12, 0x31, 0x61, 0x00, 0x01, 1, 2, 3, 1});
    Append(bytes, {9, 2, static_cast<std::uint8_t>(totalLength & 0xFF), static_cast<std::uint8_t>(totalLength >> 8),
                   static_cast<std::uint8_t>(printerInterface + 1), kConfigurationValue, 0, 0xC0, 50});
    for (std::uint8_t i = 0; i < printerInterface; ++i) {
        Append(bytes, {9, 4, i, 0, 0, 0xFF, 0, 0, 0});
    }
    Append(bytes, {9, 4, printerInterface, 0, 2, 7, 1, 2, 0});
    Append(bytes, {7, 5, 0x01, 2, 0x00, 0x02, 0});
    Append(bytes, {7, 5, 0x82, 2, 0x00, 0x02, 0});
    return bytes;
}

// The device and its interface in umockdev's record format, the node holding the descriptors as
// usbfs gives them to a reader.
std::string DeviceRecord(const std::string& serial, std::uint8_t printerInterface, const SUsbAddress& address)
{
    const std::string descriptors = UpperHex(Descriptors(printerInterface));
    const std::string interfaceNumber = std::to_string(printerInterface);
    // Room for three digits and the terminator; a number above 999 would be cut.
    char number[4];
    std::snprintf(number, sizeof number, "%03d", address.deviceNumber);
    const std::string node = "bus/usb/001/" + std::string(number);
    const std::string devicePath = "/devices/pci0000:00/0000:00:14.0/usb1/" + address.port;
    // The descriptors appear twice, as the content of the node and as the sysfs attribute, because
    // a client may read either. On bus 1 the minor number is the device number less one, so device
    // 5 is 189:4. The fixed 0 in bInterfaceNumber leaves room for a single-digit interface.
    return "P: " + devicePath + "\n"
           "N: " + node + "=" + descriptors + "\n"
           "E: SUBSYSTEM=usb\n"
           "E: DEVTYPE=usb_device\n"
           "E: DEVNAME=/dev/" + node + "\n"
           "E: BUSNUM=001\n"
           "E: DEVNUM=" + number + "\n"
           "A: dev=189:" + std::to_string(address.deviceNumber - 1) + "\n"
           "A: busnum=1\n"
           "A: devnum=" + std::to_string(address.deviceNumber) + "\n"
           "A: idVendor=1209\n"
           "A: idProduct=6131\n"
           "A: manufacturer=KOVALTA\n"
           "A: product=TRV-61KZ\n"
           "A: serial=" + serial + "\n"
           "A: speed=480\n"
           "A: bNumConfigurations=1\n"
           "A: bConfigurationValue=1\n"
           "H: descriptors=" + descriptors + "\n"
           "\n"
           "P: " + devicePath + "/" + address.port + ":1." + interfaceNumber + "\n"
           "E: SUBSYSTEM=usb\n"
           "E: DEVTYPE=usb_interface\n"
           "A: bInterfaceNumber=0" + interfaceNumber + "\n"
           "A: bAlternateSetting= 0\n"
           "A: bNumEndpoints=02\n"
           "A: bInterfaceClass=07\n"
           "A: bInterfaceSubClass=01\n"
           "A: bInterfaceProtocol=02\n";
}

// USB sends 16-bit fields low byte first: 0x34, 0x12 is 0x1234.
std::uint16_t Le16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

SSetupPacket ParseSetup(const std::uint8_t* bytes)
{
    SSetupPacket setup;
    setup.requestType = bytes[0];
    setup.request = bytes[1];
    setup.value = Le16(bytes + 2);
    setup.index = Le16(bytes + 4);
    setup.length = Le16(bytes + 6);
    return setup;
}

// Bit 7 gives the direction in both kinds of byte: 0x82 and 0xC1 go to the host, 0x01 and 0x41 to
// the device.
bool IsIn(std::uint8_t endpointOrRequestType)
{
    return (endpointOrRequestType & 0x80) != 0;
}

// umockdev hands out new references to the data it resolves.
struct SDataRef {
    UMockdevIoctlData* p = nullptr;

    SDataRef() = default;
    // Takes over the caller's reference without adding one, which suits a freshly resolved
    // pointer.
    explicit SDataRef(UMockdevIoctlData* data) : p(data) {}
    // A copy holds a reference of its own, so each destructor gives back exactly one.
    SDataRef(const SDataRef& other) : p(other.p ? UMOCKDEV_IOCTL_DATA(g_object_ref(other.p)) : nullptr) {}
    // The argument is already a copy or a moved-in value. After the swap it carries the old
    // pointer away and releases it, which also covers self-assignment.
    SDataRef& operator=(SDataRef other)
    {
        std::swap(p, other.p);
        return *this;
    }
    ~SDataRef()
    {
        if (p) {
            g_object_unref(p);
        }
    }
    std::uint8_t* Data() const { return p ? p->data : nullptr; }
};

// The client memory the pointer at offset of data points to, length bytes of it.
SDataRef Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    // On failure the error is freed and the result is an empty reference, whose Data() is null.
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error) {
        g_error_free(error);
    }
    return SDataRef(resolved);
}

std::string InterfaceRequest(const char* name, unsigned int interfaceNumber)
{
    return std::string(name) + " " + std::to_string(interfaceNumber);
}

} // namespace

// Stands for one device and for the kernel's side of its open descriptors. Answer locks the mutex
// and the private handlers rely on that; code that touches the public fields from outside has to
// lock it too.
class CEmulatedUsbPrinter::CResponder {
public:
    CResponder(std::string deviceId, std::uint8_t printerInterface, IUsbPrinterBehaviour* behaviour = nullptr)
        : m_strDeviceId(std::move(deviceId))
        , m_nPrinterInterface(printerInterface)
        , m_pBehaviour(behaviour)
    {
    }
    CResponder(const CResponder&) = delete;
    CResponder& operator=(const CResponder&) = delete;

    // Answers one request of a descriptor opened on this device.
    void Answer(UMockdevIoctlClient* client)
    {
        std::lock_guard lock(m_mutex);
        const long result =
            umockdev_ioctl_client_get_devnode(client) != m_strNode ? HandleOnRemovedNode(client) : Handle(client);
        // An ioctl fails with -1 and a positive errno, while the handlers return the errno
        // negated: -EPIPE becomes -1 with EPIPE.
        umockdev_ioctl_client_complete(client, result < 0 ? -1 : result, result < 0 ? static_cast<int>(-result) : 0);
    }

    // A device that goes away ends the URBs it had not answered, as the kernel ends them.
    void EndPendingUrbs()
    {
        // The caller holds the mutex. The ended URBs stay in the list, so the client can still
        // reap them from the removed node.
        for (SUrb& urb : m_urbs) {
            if (!urb.bReady) {
                Complete(urb, -ESHUTDOWN);
            }
        }
    }

    std::mutex m_mutex;
    // Keyed by the value field of the setup packet; a vendor read with a value not listed here
    // stalls.
    std::map<std::uint16_t, Bytes> m_vendorReplies;
    // One URB takes bytes from the front entry only, so two queued entries are never joined in one
    // transfer.
    std::deque<Bytes> m_bulkIn;
    bool m_bDriverBound = false;
    bool m_bClaimedElsewhere = false;
    // Holds back submitted control URBs only; the synchronous control ioctl is answered
    // regardless.
    bool m_bHoldControl = false;
    // While unset, the reply is built from the device ID text.
    std::optional<Bytes> m_deviceIdReply;
    // The node the device has now; empty while unplugged. Requests on a descriptor of any other
    // node fail with ENODEV, as on a removed node.
    std::string m_strNode;
    std::vector<SSetupPacket> m_setupPackets;
    std::vector<Bytes> m_bulkOut;
    std::vector<std::string> m_requests;

private:
    // A submitted URB, answered when it is reaped.
    struct SUrb {
        // Only the client that submitted the URB can discard or reap it.
        UMockdevIoctlClient* client = nullptr;
        // These two references keep the resolved client memory usable until the URB is handed
        // back.
        SDataRef urb;
        SDataRef buffer;
        bool bReady = false;
        int nStatus = 0;
        int nActualLength = 0;
        // Filled for bulk-in transfers and copied to the client at reaping. Control data goes into
        // the client's buffer directly.
        Bytes inData;
    };

    // Only the URBs that ended can still be reaped; everything else fails with ENODEV.
    long HandleOnRemovedNode(UMockdevIoctlClient* client)
    {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        if (request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY) {
            return -ENODEV;
        }
        const long result = Reap(client, umockdev_ioctl_client_get_arg(client));
        // When no ended URB is left, the client has to learn that the device is gone and not that
        // it should try again.
        return result == -EAGAIN ? -ENODEV : result;
    }

    // The request's result, or minus the errno it fails with.
    long Handle(UMockdevIoctlClient* client)
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES:
            // Scatter-gather lets libusb hand over a bulk transfer of any size in one URB.
            return Answer(arg, static_cast<std::uint32_t>(USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                                          USBDEVFS_CAP_NO_PACKET_SIZE_LIM),
                          "capabilities");
        case USBDEVFS_CONNECTINFO:
            return Answer(arg, usbdevfs_connectinfo{2, 0}, "connectinfo");
        // The speed is the ioctl's own result; nothing is written through the argument.
        case USBDEVFS_GET_SPEED:
            m_requests.push_back("get-speed");
            return kUsbSpeedHigh;
        case USBDEVFS_CONTROL:
            return SynchronousControl(arg);
        case USBDEVFS_GETDRIVER:
            return GetDriver(arg);
        case USBDEVFS_CLAIMINTERFACE:
            return Claim(arg, "claim", false);
        case USBDEVFS_DISCONNECT_CLAIM:
            return Claim(arg, "disconnect-claim", true);
        case USBDEVFS_RELEASEINTERFACE:
            return InterfaceChange(arg, "release");
        case USBDEVFS_IOCTL:
            return DriverIoctl(arg);
        case USBDEVFS_SUBMITURB:
            return Submit(client, arg);
        case USBDEVFS_DISCARDURB:
            return Discard(client, arg);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            return Reap(client, arg);
        // Recorded under its number, so a test can see which request went unanswered.
        default:
            m_requests.push_back("unknown " + std::to_string(request));
            return -ENOTTY;
        }
    }

    template <typename T>
    long Answer(UMockdevIoctlData* arg, const T& value, const char* name)
    {
        m_requests.push_back(name);
        SDataRef data = Resolve(arg, 0, sizeof value);
        std::memcpy(data.Data(), &value, sizeof value);
        return 0;
    }

    template <typename T>
    T Argument(UMockdevIoctlData* arg)
    {
        T value{};
        SDataRef data = Resolve(arg, 0, sizeof value);
        std::memcpy(&value, data.Data(), sizeof value);
        return value;
    }

    // The data stage the device answers a setup packet with, none when it stalls. Outgoing data
    // is in setup.data already.
    std::optional<Bytes> Respond(const SSetupPacket& setup)
    {
        // Request type in the high byte, request in the low one: type 0xC1 with request 1 becomes
        // 0xC101.
        const int kind = setup.requestType << 8 | setup.request;
        switch (kind) {
        case 0xC101: {
            if (m_pBehaviour) {
                return Behave(setup);
            }
            const auto reply = m_vendorReplies.find(setup.value);
            if (reply == m_vendorReplies.end()) {
                return std::nullopt;
            }
            return Cut(reply->second, setup.length);
        }
        // Without a behaviour a vendor write is accepted as it is. Its data can be read from the
        // recorded setup packets.
        case 0x4101:
            return m_pBehaviour ? Behave(setup) : Bytes();
        // The interface sits in the high byte of the index, so printer interface 1 has to come as
        // 0x0100.
        case 0xA100:
            // GET_DEVICE_ID names configuration index 0 and the printer interface's setting 0.
            if (setup.value != 0 || setup.index != m_nPrinterInterface << 8) {
                return std::nullopt;
            }
            return m_pBehaviour ? Behave(setup) : Cut(m_deviceIdReply.value_or(DeviceIdReply()), setup.length);
        // The standard GET_CONFIGURATION request, answered with the one configuration the
        // descriptors offer.
        case 0x8008:
            return Bytes{kConfigurationValue};
        default:
            return std::nullopt;
        }
    }

    // A reply never runs past the data stage the host gave room for.
    std::optional<Bytes> Behave(const SSetupPacket& setup)
    {
        // Runs with the responder's mutex held. The behaviour must not call back into the
        // printer's methods that lock it, as the mutex is not recursive.
        const std::optional<Bytes> reply = m_pBehaviour->Control(setup);
        return reply ? std::optional(Cut(*reply, setup.length)) : std::nullopt;
    }

    static Bytes Cut(const Bytes& bytes, std::size_t length)
    {
        return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), length)));
    }

    // The IEEE 1284 ID behind its big-endian length, which counts its own two bytes.
    Bytes DeviceIdReply() const
    {
        // An ID of 45 characters gives a length of 47, sent as 0x00, 0x2F.
        const std::size_t length = m_strDeviceId.size() + 2;
        Bytes reply{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
        reply.insert(reply.end(), m_strDeviceId.begin(), m_strDeviceId.end());
        return reply;
    }

    // Runs one control transfer whose data stage is at data (the outgoing bytes, or room for the
    // incoming ones): the byte count of the data stage, or -EPIPE for a stall.
    long Control(SSetupPacket setup, std::uint8_t* data)
    {
        const bool in = IsIn(setup.requestType);
        if (!in && data) {
            setup.data.assign(data, data + setup.length);
        }
        const std::optional<Bytes> reply = Respond(setup);
        if (in && reply) {
            setup.data = *reply;
            std::copy(reply->begin(), reply->end(), data);
        }
        // Stalled requests are recorded as well. For a read, the packet carries the reply, so both
        // directions show their data stage.
        m_setupPackets.push_back(setup);
        if (!reply) {
            return -EPIPE;
        }
        // A read reports how much the device sent, which may be less than was asked; a write
        // reports the full length.
        return in ? static_cast<long>(reply->size()) : setup.length;
    }

    long SynchronousControl(UMockdevIoctlData* arg)
    {
        m_requests.push_back("control");
        SDataRef transfer = Resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
        const auto* fields = reinterpret_cast<const usbdevfs_ctrltransfer*>(transfer.Data());
        // This ioctl passes the setup fields as numbers in a struct, so unlike in ParseSetup there
        // are no bytes to put together.
        SSetupPacket setup;
        setup.requestType = fields->bRequestType;
        setup.request = fields->bRequest;
        setup.value = fields->wValue;
        setup.index = fields->wIndex;
        setup.length = fields->wLength;
        // The data pointer lies inside the struct already resolved, so it has to be followed from
        // there and not from the ioctl's argument.
        SDataRef data = Resolve(transfer.p, offsetof(usbdevfs_ctrltransfer, data), setup.length);
        return Control(setup, data.Data());
    }

    long GetDriver(UMockdevIoctlData* arg)
    {
        // The struct serves both ways: the client fills in the interface, and the driver's name is
        // written back into the same memory.
        SDataRef data = Resolve(arg, 0, sizeof(usbdevfs_getdriver));
        auto* query = reinterpret_cast<usbdevfs_getdriver*>(data.Data());
        m_requests.push_back(InterfaceRequest("getdriver", query->interface));
        if (!m_bDriverBound) {
            return -ENODATA;
        }
        std::snprintf(query->driver, sizeof query->driver, "%s", kKernelDriver);
        return 0;
    }

    long Claim(UMockdevIoctlData* arg, const char* name, bool disconnectFirst)
    {
        // Both requests can be read this way: a claim passes just the interface number, and the
        // struct of a disconnect-claim begins with it.
        const unsigned int interfaceNumber = Argument<unsigned int>(arg);
        m_requests.push_back(InterfaceRequest(name, interfaceNumber));
        // Checked before the driver is let go, so a refused claim leaves the driver bound.
        if (m_bClaimedElsewhere) {
            return -EBUSY;
        }
        if (disconnectFirst) {
            m_bDriverBound = false;
        }
        // The kernel refuses the interface to usbfs while another driver holds it.
        return m_bDriverBound ? -EBUSY : 0;
    }

    long InterfaceChange(UMockdevIoctlData* arg, const char* name)
    {
        // Only recorded. Releasing the interface does not bring the kernel driver back; that takes
        // a connect request.
        m_requests.push_back(InterfaceRequest(name, Argument<unsigned int>(arg)));
        return 0;
    }

    long DriverIoctl(UMockdevIoctlData* arg)
    {
        const auto command = Argument<usbdevfs_ioctl>(arg);
        // The code arrives as a signed int. Going through unsigned int keeps one with bit 31 set
        // from being sign-extended, which would spoil the comparison and the recorded number.
        const auto code = static_cast<unsigned long>(static_cast<unsigned int>(command.ioctl_code));
        const auto interfaceNumber = static_cast<unsigned int>(command.ifno);
        if (code == USBDEVFS_DISCONNECT) {
            m_requests.push_back(InterfaceRequest("disconnect", interfaceNumber));
            const bool wasBound = m_bDriverBound;
            m_bDriverBound = false;
            // The driver is unbound either way; the error tells the client that there was none to
            // detach.
            return wasBound ? 0 : -ENODATA;
        }
        if (code == USBDEVFS_CONNECT) {
            m_requests.push_back(InterfaceRequest("connect", interfaceNumber));
            m_bDriverBound = true;
            return 0;
        }
        m_requests.push_back("ioctl " + std::to_string(code));
        return -ENOTTY;
    }

    // Most transfers get their outcome right here, yet the client sees it only when it reaps. The
    // submission itself returns 0 even if the device stalled, as the stall belongs to the URB's
    // status.
    long Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        SUrb urb;
        urb.client = client;
        urb.urb = Resolve(arg, 0, sizeof(usbdevfs_urb));
        const auto* fields = reinterpret_cast<const usbdevfs_urb*>(urb.urb.Data());
        const int length = fields->buffer_length;
        const std::uint8_t endpoint = fields->endpoint;
        const unsigned char type = fields->type;
        urb.buffer = Resolve(urb.urb.p, offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(length));
        if (type == USBDEVFS_URB_TYPE_CONTROL && length >= kSetupSize) {
            m_requests.push_back("submit control");
            // A held transfer waits for a discard.
            if (!m_bHoldControl) {
                // The data stage starts behind the setup packet, and the resulting length counts
                // the data stage alone.
                Complete(urb, Control(ParseSetup(urb.buffer.Data()), urb.buffer.Data() + kSetupSize));
            }
        } else if (type == USBDEVFS_URB_TYPE_BULK && !IsIn(endpoint)) {
            m_requests.push_back("submit bulk-out");
            m_bulkOut.emplace_back(urb.buffer.Data(), urb.buffer.Data() + length);
            Complete(urb, length);
        } else if (type == USBDEVFS_URB_TYPE_BULK) {
            m_requests.push_back("submit bulk-in");
            TakeBulkIn(urb, static_cast<std::size_t>(length));
        } else {
            m_requests.push_back("submit " + std::to_string(type));
            // A refused URB never enters the list, so there is nothing to reap for it. A control
            // URB too short for a setup packet ends up here as well.
            return -EINVAL;
        }
        m_urbs.push_back(std::move(urb));
        return 0;
    }

    // A negative result becomes the URB's status with no bytes moved; any other is the number of
    // bytes moved, with status 0.
    static void Complete(SUrb& urb, long result)
    {
        urb.bReady = true;
        urb.nStatus = result < 0 ? static_cast<int>(result) : 0;
        urb.nActualLength = result < 0 ? 0 : static_cast<int>(result);
    }

    // Hands out waiting bulk-in bytes; with none the URB waits for data or a discard.
    void TakeBulkIn(SUrb& urb, std::size_t room)
    {
        if (m_bulkIn.empty()) {
            return;
        }
        Bytes& waiting = m_bulkIn.front();
        // An entry larger than the URB's room is spread over several transfers: 100 waiting bytes
        // with room for 64 give 64 now and 36 next time. An empty entry ends the URB with zero
        // bytes.
        const std::size_t count = std::min(room, waiting.size());
        urb.inData.assign(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count));
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count));
        if (waiting.empty()) {
            m_bulkIn.pop_front();
        }
        Complete(urb, static_cast<long>(count));
    }

    long Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        m_requests.push_back("discard");
        // For this request the argument is itself the address of the client's URB, so it is
        // compared with the address the URB was resolved from and not followed.
        gulong address = 0;
        std::memcpy(&address, arg->data, sizeof address);
        for (SUrb& urb : m_urbs) {
            // An URB that has already ended can't be discarded; it keeps its outcome and the
            // request fails with EINVAL.
            if (urb.client == client && urb.urb.p->client_addr == address && !urb.bReady) {
                // The discarded URB stays in the list and reaches the client through a reap, with
                // this status.
                Complete(urb, -ENOENT);
                return 0;
            }
        }
        return -EINVAL;
    }

    long Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        // The list is in order of submission, so of several ended URBs the oldest comes back
        // first, while one still in flight does not hold up those behind it.
        for (auto urb = m_urbs.begin(); urb != m_urbs.end(); ++urb) {
            if (urb->client == client && urb->bReady) {
                m_requests.push_back("reap");
                HandBack(*urb, arg);
                // Erasing makes the iterator invalid and drops the references to the client's
                // memory, so it comes after HandBack and the loop ends here.
                m_urbs.erase(urb);
                return 0;
            }
        }
        return -EAGAIN;
    }

    // Writes the URB's outcome into the client's URB and points the reaper's pointer at it.
    static void HandBack(SUrb& urb, UMockdevIoctlData* arg)
    {
        auto* fields = reinterpret_cast<usbdevfs_urb*>(urb.urb.Data());
        fields->status = urb.nStatus;
        fields->actual_length = urb.nActualLength;
        if (!urb.inData.empty()) {
            std::memcpy(urb.buffer.Data(), urb.inData.data(), urb.inData.size());
        }
        // The reap argument points to a pointer variable of the client, which has to receive the
        // client's own address of the URB.
        SDataRef pointer = Resolve(arg, 0, sizeof(void*));
        umockdev_ioctl_data_set_ptr(pointer.p, 0, urb.urb.p);
    }

    const std::string m_strDeviceId;
    const std::uint8_t m_nPrinterInterface;
    IUsbPrinterBehaviour* const m_pBehaviour;
    // Both URBs in flight and ended ones wait here until they are reaped.
    std::deque<SUrb> m_urbs;
};

// Serves one node path for as long as the printer exists, while the device behind it may change.
// Each descriptor stays tied to the device it was opened on, so an old descriptor does not reach a
// new device that took over the number.
class CEmulatedUsbPrinter::CNodeSwitch {
public:
    explicit CNodeSwitch(CResponder& owner)
        : m_pHandler(umockdev_ioctl_base_new())
        , m_pOwner(&owner)
    {
        // The handlers receive this object's address, so it can be neither copied nor moved.
        g_signal_connect(m_pHandler, "client-connected", G_CALLBACK(OnConnected), this);
        g_signal_connect(m_pHandler, "client-vanished", G_CALLBACK(OnVanished), this);
        g_signal_connect(m_pHandler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    }
    ~CNodeSwitch() { g_object_unref(m_pHandler); }
    CNodeSwitch(const CNodeSwitch&) = delete;
    CNodeSwitch& operator=(const CNodeSwitch&) = delete;

    UMockdevIoctlBase* Handler() const { return m_pHandler; }
    // The device that descriptors opened from now on reach.
    void SetOwner(CResponder& owner)
    {
        std::lock_guard lock(m_mutex);
        m_pOwner = &owner;
    }

private:
    static void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* node = static_cast<CNodeSwitch*>(self);
        std::lock_guard lock(node->m_mutex);
        node->m_clients[client] = node->m_pOwner;
    }

    static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* node = static_cast<CNodeSwitch*>(self);
        std::lock_guard lock(node->m_mutex);
        // Without this, a later client that happened to get the same address could be taken for
        // the old one.
        node->m_clients.erase(client);
    }

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* node = static_cast<CNodeSwitch*>(self);
        CResponder* device = nullptr;
        {
            // The lock covers the lookup only. PlugIn holds the responder's mutex when it reaches
            // SetOwner, so calling Answer with this lock held would take the two in the opposite
            // order and could deadlock.
            std::lock_guard lock(node->m_mutex);
            const auto bound = node->m_clients.find(client);
            device = bound != node->m_clients.end() ? bound->second : node->m_pOwner;
        }
        device->Answer(client);
        // Tells umockdev that the request was handled; Answer has already completed it.
        return TRUE;
    }

    UMockdevIoctlBase* m_pHandler;
    std::mutex m_mutex;
    CResponder* m_pOwner;
    std::map<UMockdevIoctlClient*, CResponder*> m_clients;
};

namespace {

// Has to give the same path as the record's DEVNAME, since Answer compares it with the node a
// descriptor was opened on. Device 7 is /dev/bus/usb/001/007.
std::string NodeOf(const SUsbAddress& address)
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", address.deviceNumber);
    return node;
}

void AddRecord(UMockdevTestbed* testbed, const std::string& record)
{
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, record.c_str(), &error)) {
        // Copied before the error is cleared, as the text belongs to the error.
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot add an emulated printer: " + message);
    }
}

void AttachResponder(UMockdevTestbed* testbed, const std::string& node, UMockdevIoctlBase* handler)
{
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler, &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot attach the usbfs responder: " + message);
    }
}

} // namespace

CEmulatedUsbPrinter::CEmulatedUsbPrinter(std::string serial, std::uint8_t printerInterface, SUsbAddress address,
                                         IUsbPrinterBehaviour* behaviour)
    : m_strSerial(std::move(serial))
    , m_nPrinterInterface(printerInterface)
    , m_address(std::move(address))
    , m_pTestbed(umockdev_testbed_new())
{
    // PlugIn locks the responder's mutex and registers it at the node, so the responder has to
    // exist first.
    m_pResponder = std::make_unique<CResponder>(DeviceId(m_strSerial), printerInterface, behaviour);
    PlugIn(m_address);
}

CEmulatedUsbPrinter::~CEmulatedUsbPrinter()
{
    // The handlers are detached while both they and the testbed are still alive; the map that owns
    // them goes only after this body.
    for (const auto& [node, handler] : m_nodes) {
        umockdev_testbed_detach_ioctl(m_pTestbed, node.c_str(), nullptr);
    }
    g_object_unref(m_pTestbed);
}

std::string CEmulatedUsbPrinter::NodePath() const
{
    return NodeOf(m_address);
}

std::string CEmulatedUsbPrinter::DeviceId() const
{
    return DeviceId(m_strSerial);
}

std::string CEmulatedUsbPrinter::DeviceId(const std::string& serial)
{
    return "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:" + serial + ";";
}

void CEmulatedUsbPrinter::AddDevice(const std::string& serial, CResponder& responder, const SUsbAddress& address)
{
    AddRecord(m_pTestbed, DeviceRecord(serial, m_nPrinterInterface, address));
    const std::string node = NodeOf(address);
    // A switch stays attached after its device is removed. When a device number is used again, the
    // new device takes over the existing switch and no second handler is attached.
    const auto attached = m_nodes.find(node);
    if (attached != m_nodes.end()) {
        attached->second->SetOwner(responder);
        return;
    }
    auto handler = std::make_unique<CNodeSwitch>(responder);
    AttachResponder(m_pTestbed, node, handler->Handler());
    m_nodes.emplace(node, std::move(handler));
}

void CEmulatedUsbPrinter::RemoveDevice(const SUsbAddress& address)
{
    // The interface first: umockdev takes away only the links of the device it is given.
    const std::string devicePath = kHubSysPath + address.port;
    const std::string interfacePath = devicePath + "/" + address.port + ":1." + std::to_string(m_nPrinterInterface);
    umockdev_testbed_remove_device(m_pTestbed, interfacePath.c_str());
    umockdev_testbed_remove_device(m_pTestbed, devicePath.c_str());
}

void CEmulatedUsbPrinter::AddOtherPrinter(const std::string& serial, const SUsbAddress& address,
                                          const std::string& sysfsSerial)
{
    // Gets no behaviour, so it answers vendor writes and GET_DEVICE_ID by itself and stalls vendor
    // reads.
    auto other = std::make_unique<CResponder>(DeviceId(serial), m_nPrinterInterface);
    {
        std::lock_guard lock(other->m_mutex);
        // Set before the device appears, or a first quick request would be treated as one on a
        // removed node.
        other->m_strNode = NodeOf(address);
    }
    // The serial in sysfs may differ from the one in the device ID, for tests in which the two
    // disagree.
    AddDevice(sysfsSerial.empty() ? serial : sysfsSerial, *other, address);
    m_others.push_back(std::move(other));
}

// The packets come grouped by printer, in the order the printers were added, not in the order of
// time.
std::vector<SSetupPacket> CEmulatedUsbPrinter::OtherPrintersSetupPackets() const
{
    std::vector<SSetupPacket> packets;
    for (const std::unique_ptr<CResponder>& other : m_others) {
        std::lock_guard lock(other->m_mutex);
        packets.insert(packets.end(), other->m_setupPackets.begin(), other->m_setupPackets.end());
    }
    return packets;
}

// Replaces an earlier reply for the same code. It has no effect on a printer with a behaviour,
// which is asked instead.
void CEmulatedUsbPrinter::SetVendorReply(std::uint16_t code, Bytes reply)
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_vendorReplies[code] = std::move(reply);
}

void CEmulatedUsbPrinter::QueueBulkIn(Bytes data)
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_bulkIn.push_back(std::move(data));
}

void CEmulatedUsbPrinter::SetKernelDriverBound(bool bound)
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_bDriverBound = bound;
}

// Shows what the client's own requests did as well: a disconnect clears the state and a connect
// sets it.
bool CEmulatedUsbPrinter::IsKernelDriverBound() const
{
    std::lock_guard lock(m_pResponder->m_mutex);
    return m_pResponder->m_bDriverBound;
}

void CEmulatedUsbPrinter::SetInterfaceClaimedElsewhere(bool claimed)
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_bClaimedElsewhere = claimed;
}

// Applies to transfers submitted from now on. Lifting the hold does not complete those already
// held; they end by a discard or by Unplug.
void CEmulatedUsbPrinter::SetHoldControlTransfers(bool hold)
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_bHoldControl = hold;
}

// The bytes are sent as given, including the two length bytes in front, so a test can send a
// malformed ID. They are still cut to the length the host asked for.
void CEmulatedUsbPrinter::SetDeviceIdReply(Bytes reply)
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_deviceIdReply = std::move(reply);
}

void CEmulatedUsbPrinter::SetNodeMode(unsigned int mode)
{
    gchar* root = umockdev_testbed_get_root_dir(m_pTestbed);
    // NodePath is the path as the client sees it; the real file lies below the testbed's root
    // directory.
    const std::string node = root + NodePath();
    g_free(root);
    if (chmod(node.c_str(), mode) != 0) {
        throw std::runtime_error("cannot change the mode of " + node + ": " + std::strerror(errno));
    }
}

void CEmulatedUsbPrinter::ShareWithOtherUsers()
{
    gchar* rootDir = umockdev_testbed_get_root_dir(m_pTestbed);
    const std::filesystem::path root = rootDir;
    g_free(rootDir);
    // The preload library opens a node through the responder's socket beside it.
    const auto share = [](const std::filesystem::path& path, std::filesystem::file_status status) {
        using std::filesystem::perms;
        // The status is that of the entry itself, so a symbolic link matches neither branch and
        // its target keeps its mode. Permissions are only added, never taken away.
        if (std::filesystem::is_directory(status)) {
            std::filesystem::permissions(path, perms::group_read | perms::group_exec | perms::others_read
                                                   | perms::others_exec, std::filesystem::perm_options::add);
        } else if (std::filesystem::is_socket(status)) {
            std::filesystem::permissions(path, perms::all, std::filesystem::perm_options::add);
        }
    };
    // The iterator below visits what is inside the root but not the root itself.
    share(root, std::filesystem::symlink_status(root));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        share(entry.path(), entry.symlink_status());
    }
}

// All of it happens under the responder's mutex, so a request meets either the device in full or
// the removed node. Once the node name is empty, new requests fail with ENODEV, and the URBs ended
// here can still be reaped.
void CEmulatedUsbPrinter::Unplug()
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_strNode.clear();
    m_pResponder->EndPendingUrbs();
    RemoveDevice(m_address);
}

void CEmulatedUsbPrinter::PlugIn()
{
    PlugIn(m_address);
}

// A request that arrives as soon as the node appears waits for the mutex, and by then the new node
// name is set. Descriptors opened at a different earlier address keep failing.
void CEmulatedUsbPrinter::PlugIn(const SUsbAddress& address)
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_address = address;
    AddDevice(m_strSerial, *m_pResponder, m_address);
    m_pResponder->m_strNode = NodeOf(m_address);
}

std::vector<SSetupPacket> CEmulatedUsbPrinter::SetupPackets() const
{
    std::lock_guard lock(m_pResponder->m_mutex);
    return m_pResponder->m_setupPackets;
}

std::vector<Bytes> CEmulatedUsbPrinter::BulkOutTransfers() const
{
    std::lock_guard lock(m_pResponder->m_mutex);
    return m_pResponder->m_bulkOut;
}

std::vector<std::string> CEmulatedUsbPrinter::UsbfsRequests() const
{
    std::lock_guard lock(m_pResponder->m_mutex);
    return m_pResponder->m_requests;
}

// Clears only what was recorded. Scripted replies, waiting bulk-in data, the driver's state and
// URBs not yet reaped stay as they are.
void CEmulatedUsbPrinter::ClearRecords()
{
    std::lock_guard lock(m_pResponder->m_mutex);
    m_pResponder->m_setupPackets.clear();
    m_pResponder->m_bulkOut.clear();
    m_pResponder->m_requests.clear();
}
