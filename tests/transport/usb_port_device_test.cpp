// The USB port with its real device hooks on the emulated usbfs printer: only the lookup of the
// queue is replaced, by the machine's device URI, its identity.

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_printer.h"
#include "transport/usb_remote_control_port.h"

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The vendor write's data stage: {1, code high, code low, 0} and the data.
Bytes VendorSetBlock(std::uint16_t code, const Bytes& data)
{
    // For code 0x0102 and the data A0 A1 A2 A3 A4 this gives 01 01 02 00 A0 A1 A2 A3 A4, 9 bytes.
    // Byte 3 is not set below; it keeps the 0 the vector starts with.
    Bytes block(4 + data.size());
    block[0] = 1;
    block[1] = static_cast<std::uint8_t>(code >> 8);
    block[2] = static_cast<std::uint8_t>(code & 0xFF);
    std::copy(data.begin(), data.end(), block.begin() + 4);
    return block;
}

// Has to be the serial in kMachineUri: the port finds the emulated machine by it, whatever node or
// port it is plugged into.
constexpr const char* kSerial = "K61Z0042";
constexpr const wchar_t* kMachineUri = L"usb://KOVALTA/TRV-61KZ?serial=K61Z0042";

class CEmulatedNodePort final : public CUSBRemoteControlPort {
public:
    int m_nLookups = 0;

protected:
    bool FindDevicePath(const std::wstring& /*name*/, std::wstring& path) override
    {
        ++m_nLookups;
        path = kMachineUri;
        return true;
    }
};

// The emulated printer comes before the port: libusb looks for usbfs when the first device opens.
class UsbPortDeviceTest : public ::testing::Test {
protected:
    // The members are built in declaration order, printer, port, name, whatever the order written
    // here, so the name is given to the port only in the body. The process ID in it keeps test
    // processes running side by side off each other's lock file.
    explicit UsbPortDeviceTest(std::uint8_t printerInterface = 0)
        : printer(kSerial, printerInterface)
        , m_strName(L"TRV-61KZ usb device " + std::to_wstring(getpid()))
    {
        port.SetDeviceName(m_strName);
    }
    ~UsbPortDeviceTest() override { RemoveAccessLockFile(m_strName); }

    // Opens the port and forgets what opening asked of the device.
    bool OpenPort()
    {
        const bool opened = port.Open();
        printer.ClearRecords();
        return opened;
    }

    CEmulatedUsbPrinter printer;
    CEmulatedNodePort port;

private:
    std::wstring m_strName;
};

// ---- Vendor requests ----

TEST_F(UsbPortDeviceTest, VendorWriteSendsTheRequestBlockAsItsDataStage)
{
    ASSERT_TRUE(OpenPort());
    const Bytes data = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};

    EXPECT_TRUE(port.VendorWrite(0x0102, data.data(), static_cast<int>(data.size())));

    // The arguments are request type, request, value, index, length and data. The length counts
    // the block's header: 4 + 5 = 9.
    EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0x41, 1, 0x0102, 0, 9, VendorSetBlock(0x0102, data))));
}

TEST_F(UsbPortDeviceTest, VendorWriteCarriesUpTo4089BytesAndRefusesMoreUnsent)
{
    ASSERT_TRUE(OpenPort());
    // 4089 bytes and the 4 of the header make the length 4093. One byte more is refused before any
    // request goes out, so one packet is recorded for the two calls.
    const Bytes largest = Pattern(4089);
    const Bytes tooLarge = Pattern(4090);

    EXPECT_TRUE(port.VendorWrite(631, largest.data(), static_cast<int>(largest.size())));
    EXPECT_FALSE(port.VendorWrite(631, tooLarge.data(), static_cast<int>(tooLarge.size())));

    EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0x41, 1, 631, 0, 4093, VendorSetBlock(631, largest))));
}

TEST_F(UsbPortDeviceTest, VendorReadAsksForTheLengthUnderTheCode)
{
    const Bytes reply = Pattern(8);
    printer.SetVendorReply(0x0102, reply);
    ASSERT_TRUE(OpenPort());

    Bytes buffer(8);
    EXPECT_EQ(port.VendorRead(0x0102, buffer.data(), 8), 8);

    EXPECT_EQ(buffer, reply);
    EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0xC1, 1, 0x0102, 0, 8, reply)));
}

TEST_F(UsbPortDeviceTest, VendorReadShorterThanThreeBytesFetchesThreeAndKeepsWhatWasAsked)
{
    printer.SetVendorReply(2, {0x11, 0x22, 0x33});
    ASSERT_TRUE(OpenPort());

    for (const int length : {1, 2}) {
        SCOPED_TRACE(length);
        printer.ClearRecords();
        // The reply holds no 0xEE, so a mark that is gone shows a byte written past the length
        // asked for. With length 1, only 0x11 may arrive, although three bytes were fetched.
        std::uint8_t buffer[3] = {0xEE, 0xEE, 0xEE};

        EXPECT_EQ(port.VendorRead(2, buffer, length), length);

        const Bytes expected = length == 1 ? Bytes{0x11, 0xEE, 0xEE} : Bytes{0x11, 0x22, 0xEE};
        EXPECT_THAT(buffer, testing::ElementsAreArray(expected));
        EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0xC1, 1, 2, 0, 3, {0x11, 0x22, 0x33})));
    }
}

TEST_F(UsbPortDeviceTest, VendorReadTheDeviceRefusesFails)
{
    ASSERT_TRUE(OpenPort());
    std::uint8_t buffer[8];

    EXPECT_EQ(port.VendorRead(0x0777, buffer, 8), -1);
    EXPECT_EQ(port.VendorRead(0x0777, buffer, 1), -1);
}

// ---- Device ID ----

TEST_F(UsbPortDeviceTest, DeviceIdIsTheTextAfterTheLengthPrefix)
{
    ASSERT_TRUE(OpenPort());

    std::wstring id;
    EXPECT_TRUE(port.ReadDeviceId(id));
    EXPECT_TRUE(port.IsConnected());

    EXPECT_EQ(id, L"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:K61Z0042;");
    const std::string text = printer.DeviceId();
    // The prefix is two bytes, high byte first, and counts itself: 49 characters of text give 51,
    // so 00 33. Only the low byte is set here, which is enough while the total stays under 256.
    Bytes reply(text.size() + 2);
    reply[1] = static_cast<std::uint8_t>(text.size() + 2);
    std::copy(text.begin(), text.end(), reply.begin() + 2);
    // Two equal packets, because IsConnected reads the device ID as well: it asks the device
    // instead of relying on the open handle.
    EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0xA1, 0, 0, 0, 4092, reply), Packet(0xA1, 0, 0, 0, 4092, reply)));
}

class UsbPortSecondInterfaceTest : public UsbPortDeviceTest {
protected:
    UsbPortSecondInterfaceTest()
        : UsbPortDeviceTest(1)
    {
    }
};

TEST_F(UsbPortSecondInterfaceTest, RequestsAddressThePrinterInterface)
{
    printer.SetVendorReply(1, Pattern(8));
    ASSERT_TRUE(OpenPort());

    std::wstring id;
    std::uint8_t buffer[8];
    EXPECT_TRUE(port.ReadDeviceId(id));
    EXPECT_EQ(port.VendorRead(1, buffer, 8), 8);
    EXPECT_TRUE(port.VendorWrite(2, nullptr, 0));

    const std::vector<SSetupPacket> packets = printer.SetupPackets();
    ASSERT_EQ(packets.size(), 3u);
    // Interface 1 is in the high byte for the device ID request, 0x0100, as the USB printer class
    // lays it out, and in the low byte for the vendor requests. With interface 0 both would be 0
    // and a mix-up would not show.
    EXPECT_EQ(packets[0].index, 0x0100);
    EXPECT_EQ(packets[1].index, 1);
    EXPECT_EQ(packets[2], Packet(0x41, 1, 2, 1, 4, {1, 0, 2, 0}));
}

// ---- Claiming ----

TEST_F(UsbPortDeviceTest, ControlRequestsLeaveABoundDriverAlone)
{
    printer.SetKernelDriverBound(true);
    printer.SetVendorReply(1, Pattern(8));
    ASSERT_TRUE(OpenPort());

    std::uint8_t buffer[8];
    std::wstring id;
    EXPECT_EQ(port.VendorRead(1, buffer, 8), 8);
    EXPECT_TRUE(port.VendorWrite(631, buffer, 1));
    EXPECT_TRUE(port.ReadDeviceId(id));

    // Each request is a submit and a reap with no claim around them, so the kernel driver can keep
    // the interface.
    EXPECT_THAT(printer.UsbfsRequests(),
                ElementsAre("submit control", "reap", "submit control", "reap", "submit control", "reap"));
    EXPECT_TRUE(printer.IsKernelDriverBound());
}

TEST_F(UsbPortDeviceTest, BulkTransfersDetachAndGiveBackABoundDriver)
{
    printer.SetKernelDriverBound(true);
    ASSERT_TRUE(OpenPort());
    const Bytes data = Pattern(10000);

    EXPECT_TRUE(port.BulkWrite(data.data(), static_cast<int>(data.size())));

    // The interface is taken from the driver and claimed in one request, then released before the
    // driver is connected again: the kernel binds no driver to an interface that is still claimed.
    EXPECT_THAT(printer.UsbfsRequests(), ElementsAre("getdriver 0", "disconnect-claim 0", "submit bulk-out", "reap",
                                                     "release 0", "connect 0"));
    EXPECT_THAT(printer.BulkOutTransfers(), ElementsAre(data));
    EXPECT_TRUE(printer.IsKernelDriverBound());
}

TEST_F(UsbPortDeviceTest, BulkTransfersWithoutADriverOnlyClaimAndRelease)
{
    ASSERT_TRUE(OpenPort());
    const Bytes waiting = Pattern(30);
    printer.QueueBulkIn(waiting);

    Bytes buffer(2048);
    ASSERT_EQ(port.BulkRead(buffer.data(), static_cast<int>(buffer.size())), 30);

    buffer.resize(30);
    EXPECT_EQ(buffer, waiting);
    // Without a driver there is a plain claim and no connect at the end; a driver that was not
    // there before must not be bound by the transfer.
    EXPECT_THAT(printer.UsbfsRequests(), ElementsAre("getdriver 0", "claim 0", "submit bulk-in", "reap", "release 0"));
    EXPECT_FALSE(printer.IsKernelDriverBound());
}

TEST_F(UsbPortDeviceTest, BulkReadWithNothingWaitingGivesZero)
{
    ASSERT_TRUE(OpenPort());

    std::uint8_t buffer[2048];
    EXPECT_EQ(port.BulkRead(buffer, sizeof buffer), 0);
}

// ---- Unplugging ----

TEST_F(UsbPortDeviceTest, UnpluggedMachineFailsUntilItIsBack)
{
    printer.SetVendorReply(1, Pattern(8));
    ASSERT_TRUE(OpenPort());
    std::uint8_t buffer[8];

    printer.Unplug();
    EXPECT_EQ(port.VendorRead(1, buffer, 8), -1);
    EXPECT_FALSE(port.VendorWrite(631, buffer, 1));
    EXPECT_FALSE(port.IsConnected());
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.EnsureConnected());
    EXPECT_THAT(printer.SetupPackets(), IsEmpty());

    printer.PlugIn();
    EXPECT_TRUE(port.EnsureConnected());
    EXPECT_TRUE(port.IsConnected());
    EXPECT_EQ(port.VendorRead(1, buffer, 8), 8);
    // The one lookup is from OpenPort. EnsureConnected reopened the machine from the URI kept
    // since then.
    EXPECT_EQ(port.m_nLookups, 1);
}

// A machine that restarts comes back under the next device number, once on another port; the port
// follows it from its one lookup, and never opens the old node when another device has it now.
TEST_F(UsbPortDeviceTest, RestartedMachineIsFoundUnderItsNewNodeAndAStrangerOnTheOldOneIsNotOpened)
{
    printer.SetVendorReply(1, Pattern(8));
    ASSERT_TRUE(OpenPort());
    std::uint8_t buffer[8];
    const std::string firstNode = printer.NodePath();

    // The machine starts as device 2 on port 1-1. Every return has a new device number, and the
    // second also a new port, so neither the old node path nor the old port will do for all three.
    const SUsbAddress returns[] = {{3, "1-1"}, {4, "1-2"}, {5, "1-2"}};
    for (const SUsbAddress& address : returns) {
        printer.Unplug();
        EXPECT_FALSE(port.IsConnected());
        printer.PlugIn(address);
        ASSERT_TRUE(port.EnsureConnected()) << address.deviceNumber;
        EXPECT_EQ(port.VendorRead(1, buffer, 8), 8) << address.deviceNumber;
    }
    EXPECT_EQ(port.m_nLookups, 1);

    // Another printer of the model now has the machine's first node and its first port, and the
    // machine is away: nothing is opened.
    printer.Unplug();
    printer.AddOtherPrinter("K61Z0099", {2, "1-1"});
    EXPECT_FALSE(port.EnsureConnected());
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.VendorRead(1, buffer, 8), -1);
    // No packet at all: the device tree already shows another serial, so the stranger is turned
    // down without being asked anything.
    EXPECT_THAT(printer.OtherPrintersSetupPackets(), IsEmpty());
    EXPECT_EQ(firstNode, "/dev/bus/usb/001/002");

    // Even when the device tree still shows the machine at a node another device has taken, the
    // device there is asked who it is and is not opened as the machine.
    printer.AddOtherPrinter("K61Z0077", {6, "1-3"}, kSerial);
    // The third argument gave the device tree the machine's serial, while the device itself is
    // K61Z0077. The port asks it for its device ID with 0xA1 and gives up on the answer; the
    // vendor requests 0x41 and 0xC1 must not reach a stranger.
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.VendorRead(1, buffer, 8), -1);
    const auto requestType = &SSetupPacket::requestType;
    EXPECT_THAT(printer.OtherPrintersSetupPackets(), Contains(Field(requestType, 0xA1)));
    EXPECT_THAT(printer.OtherPrintersSetupPackets(), Each(Field(requestType, Not(AnyOf(0x41, 0xC1)))));
}

} // namespace
