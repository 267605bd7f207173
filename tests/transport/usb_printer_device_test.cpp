/*
 * Runs the libusb-based printer device against an emulated printer and compares what reaches the
 * emulator: usbfs requests, setup packets and bulk data. Control requests go out without claiming
 * the interface. Bulk transfers claim it for one transfer and give it back afterwards, together
 * with a kernel driver that was bound. A test prepares the emulator, opens the device, clears the
 * records of the opening and then checks the requests it caused itself. Failures show as a null
 * device, false or -1, with a cause that tells a missing device from one that has gone.
 */
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/emulated_usb_printer.h"
#include "transport/linux/usb_printer_device.h"

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Drops the failure cause, for tests that only need to know whether a device came back. Those that
// check the cause call Open themselves.
std::unique_ptr<CUsbPrinterDevice> OpenNode(const std::string& path)
{
    FailureCause cause;
    return CUsbPrinterDevice::Open(path, cause);
}

// The usbfs requests of one bulk transfer on the interface: with a kernel driver bound it is
// detached with the claim and attached again after the release.
std::vector<std::string> ClaimedTransfer(const std::string& submit, bool driverBound, bool discarded,
                                         const std::string& interfaceNumber = "0")
{
    // For a discarded read on interface 0 with a driver bound, the list is getdriver 0,
    // disconnect-claim 0, submit bulk-in, discard, reap, release 0, connect 0.
    std::vector<std::string> requests = {"getdriver " + interfaceNumber,
                                         (driverBound ? "disconnect-claim " : "claim ") + interfaceNumber, submit};
    if (discarded) {
        requests.push_back("discard");
    }
    // Expected after a discard too: a cancelled request still has to be collected before the
    // interface is released.
    requests.push_back("reap");
    requests.push_back("release " + interfaceNumber);
    if (driverBound) {
        requests.push_back("connect " + interfaceNumber);
    }
    return requests;
}

// The emulated printer comes first: libusb looks for usbfs when the first device is opened.
class UsbPrinterDeviceTest : public ::testing::Test {
protected:
    // Opens the emulated node and forgets what the opening asked of the device.
    std::unique_ptr<CUsbPrinterDevice> OpenPrinter()
    {
        std::unique_ptr<CUsbPrinterDevice> device = OpenNode(printer.NodePath());
        printer.ClearRecords();
        return device;
    }

    // Tests hold the device in a local variable, which is destroyed before this member, so the
    // device closes while the emulated printer still exists.
    CEmulatedUsbPrinter printer;
};

// ---- Opening ----

TEST_F(UsbPrinterDeviceTest, OpenFindsThePrinterInterfaceWithoutClaimingIt)
{
    // Bound before the opening, so that an opening which claimed the interface would have a driver
    // to detach and would be noticed.
    printer.SetKernelDriverBound(true);
    const std::unique_ptr<CUsbPrinterDevice> device = OpenNode(printer.NodePath());

    ASSERT_TRUE(device);
    EXPECT_EQ(device->InterfaceNumber(), 0);
    EXPECT_EQ(device->AlternateSetting(), 0);
    EXPECT_EQ(device->ConfigurationIndex(), 0);
    // Looks at the records of the opening itself, which is why this test uses OpenNode and not
    // OpenPrinter. The word claim also matches disconnect-claim.
    EXPECT_THAT(printer.UsbfsRequests(),
                Each(Not(AnyOf(HasSubstr("claim"), HasSubstr("disconnect"), HasSubstr("release")))));
    EXPECT_TRUE(printer.IsKernelDriverBound());
}

TEST(UsbPrinterDeviceLayoutTest, PrinterInterfaceAfterOthersIsTheOneClaimedForBulkTransfers)
{
    // Built here because the fixture's printer has the default layout, while this one has its
    // printer interface at number 2. The claim and release below must carry that number and not 0.
    CEmulatedUsbPrinter printer("K61Z0002", 2);
    const std::unique_ptr<CUsbPrinterDevice> device = OpenNode(printer.NodePath());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->InterfaceNumber(), 2);
    printer.ClearRecords();

    const Bytes data = Pattern(20);
    EXPECT_TRUE(device->BulkWrite(data.data(), static_cast<int>(data.size())));

    EXPECT_THAT(printer.UsbfsRequests(), ElementsAreArray(ClaimedTransfer("submit bulk-out", false, false, "2")));
    EXPECT_THAT(printer.BulkOutTransfers(), ElementsAre(data));
}

TEST(UsbPrinterDeviceAbsentTest, NodeThatDoesNotExistDoesNotOpen)
{
    // Not used by name, but the emulation must be in place before libusb opens anything.
    CEmulatedUsbPrinter printer;
    // Starts as kNone, so the kNoDevice expected below must have been written by Open.
    FailureCause cause = FailureCause::kNone;
    EXPECT_FALSE(CUsbPrinterDevice::Open("/dev/bus/usb/001/077", cause));
    EXPECT_EQ(cause, FailureCause::kNoDevice);
}

// ---- Control requests ----

TEST_F(UsbPrinterDeviceTest, ControlReadCarriesTheSetupPacketAndReturnsTheDataStage)
{
    printer.SetVendorReply(0x0102, {10, 20, 30, 40, 50, 60, 70, 80});
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);

    std::uint8_t buffer[8] = {};
    // In USB terms 0xC1 is a vendor request to the interface with data coming from the device. The
    // value 0x0102 selects the reply set above, and the result is the number of bytes received.
    EXPECT_EQ(device->ControlIn(0xC1, 1, 0x0102, 0, buffer, sizeof buffer), 8);

    EXPECT_THAT(buffer, ElementsAre(10, 20, 30, 40, 50, 60, 70, 80));
    EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0xC1, 1, 0x0102, 0, 8, {10, 20, 30, 40, 50, 60, 70, 80})));
}

TEST_F(UsbPrinterDeviceTest, ShortReplyGivesItsOwnLength)
{
    printer.SetVendorReply(3, {1, 2, 3});
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);

    std::uint8_t buffer[16] = {};
    // A reply shorter than the buffer is a success. The setup packet still asks for all 16 bytes,
    // and the result 3 tells the caller how many of them are valid.
    EXPECT_EQ(device->ControlIn(0xC1, 1, 3, 0, buffer, sizeof buffer), 3);
    EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0xC1, 1, 3, 0, 16, {1, 2, 3})));
}

TEST_F(UsbPrinterDeviceTest, ControlWriteCarriesItsDataStageWhole)
{
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);
    // Four leading bytes and 4089 of data make 4093, which must appear as the length in the setup
    // packet with the data stage unbroken.
    Bytes block = {1, 0x02, 0x77, 0};
    const Bytes data = Pattern(4089);
    block.insert(block.end(), data.begin(), data.end());

    EXPECT_TRUE(device->ControlOut(0x41, 1, 0x0277, 0, block.data(), static_cast<std::uint16_t>(block.size())));

    EXPECT_THAT(printer.SetupPackets(), ElementsAre(Packet(0x41, 1, 0x0277, 0, 4093, block)));
}

TEST_F(UsbPrinterDeviceTest, StalledRequestsFail)
{
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);

    std::uint8_t buffer[8] = {};
    // No reply was set for 0x0999, so the emulator stalls the request. Both failing requests are
    // still recorded, which shows that the device refused them and not the caller's side.
    EXPECT_EQ(device->ControlIn(0xC1, 1, 0x0999, 0, buffer, sizeof buffer), -1);
    EXPECT_FALSE(device->ControlOut(0x40, 9, 0, 0, buffer, sizeof buffer));
    EXPECT_EQ(printer.SetupPackets().size(), 2u);
}

TEST_F(UsbPrinterDeviceTest, DeviceIdComesBehindItsLengthPrefix)
{
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);

    std::vector<char> reply(4092);
    // This is the printer class request for the device ID. Its value is the configuration index,
    // and its index holds the interface number in the high byte and the alternate setting in the
    // low byte.
    const int count = device->ControlIn(0xA1, 0, device->ConfigurationIndex(),
                                        static_cast<std::uint16_t>(device->InterfaceNumber() << 8 |
                                                                   device->AlternateSetting()),
                                        reply.data(), static_cast<std::uint16_t>(reply.size()));

    const std::string id = printer.DeviceId();
    // The two prefix bytes count themselves. The ID has 49 characters, so the count is 51 and the
    // prefix reads 0x00, 0x33, high byte first.
    ASSERT_EQ(count, static_cast<int>(id.size()) + 2);
    // The casts matter where char is signed: a prefix byte of 0x80 or more would otherwise turn
    // negative and spoil the sum.
    EXPECT_EQ((static_cast<std::uint8_t>(reply[0]) << 8) | static_cast<std::uint8_t>(reply[1]), count);
    EXPECT_EQ(std::string(reply.data() + 2, id.size()), id);
    EXPECT_EQ(id, "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:K61Z0001;");
}

TEST_F(UsbPrinterDeviceTest, ControlRequestsNeitherClaimNorDetachEvenWithADriverBound)
{
    for (const bool driverBound : {false, true}) {
        SCOPED_TRACE(driverBound ? "driver bound" : "no driver");
        printer.SetKernelDriverBound(driverBound);
        printer.SetVendorReply(1, Pattern(8));
        const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
        ASSERT_TRUE(device);

        std::uint8_t buffer[8] = {};
        const std::uint8_t block[4] = {1, 0x02, 0x77, 0};
        EXPECT_EQ(device->ControlIn(0xC1, 1, 1, 0, buffer, sizeof buffer), 8);
        EXPECT_TRUE(device->ControlOut(0x41, 1, 0x0277, 0, block, sizeof block));

        // Two bare submit and reap pairs, the same with and without a driver. Status can therefore
        // be queried while the kernel driver keeps the interface.
        EXPECT_THAT(printer.UsbfsRequests(), ElementsAre("submit control", "reap", "submit control", "reap"));
        EXPECT_EQ(printer.IsKernelDriverBound(), driverBound);
    }
}

// ---- Bulk transfers ----

TEST_F(UsbPrinterDeviceTest, BulkTransfersClaimTheInterfaceAndGiveABoundDriverBack)
{
    for (const bool driverBound : {false, true}) {
        SCOPED_TRACE(driverBound ? "driver bound" : "no driver");
        printer.SetKernelDriverBound(driverBound);
        const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
        ASSERT_TRUE(device);
        const Bytes data = Pattern(64);
        std::uint8_t buffer[64];

        EXPECT_TRUE(device->BulkWrite(data.data(), static_cast<int>(data.size())));
        EXPECT_THAT(printer.UsbfsRequests(), ElementsAreArray(ClaimedTransfer("submit bulk-out", driverBound, false)));
        EXPECT_EQ(printer.IsKernelDriverBound(), driverBound);

        // Separates the two transfers, so the read is checked for a claim and release of its own
        // and not one shared with the write.
        printer.ClearRecords();
        // Queued before the read, so the transfer completes by itself and no discard appears in
        // the list.
        printer.QueueBulkIn({1, 2, 3});
        EXPECT_EQ(device->BulkRead(buffer, sizeof buffer), 3);
        EXPECT_THAT(printer.UsbfsRequests(), ElementsAreArray(ClaimedTransfer("submit bulk-in", driverBound, false)));
        EXPECT_EQ(printer.IsKernelDriverBound(), driverBound);
    }
}

TEST_F(UsbPrinterDeviceTest, WriteLargerThanAPacketArrivesWholeInOneTransfer)
{
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);
    const Bytes data = Pattern(10000);

    EXPECT_TRUE(device->BulkWrite(data.data(), static_cast<int>(data.size())));

    // One element of 10000 bytes: the write is neither split into several transfers nor cut at a
    // packet boundary.
    EXPECT_THAT(printer.BulkOutTransfers(), ElementsAre(data));
    EXPECT_THAT(printer.SetupPackets(), IsEmpty());
}

TEST_F(UsbPrinterDeviceTest, BulkReadTakesWhatWaitsAndLeavesTheRestForTheNextRead)
{
    const Bytes waiting = Pattern(100);
    // Queued before the device is opened, so this also shows that opening does not swallow waiting
    // data.
    printer.QueueBulkIn(waiting);
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);

    Bytes first(64);
    Bytes second(64);
    ASSERT_EQ(device->BulkRead(first.data(), 64), 64);
    // Of the 100 bytes the first read took 64, which leaves 36. Only those 36 are appended below,
    // since the rest of the second buffer was not filled by the read.
    ASSERT_EQ(device->BulkRead(second.data(), 64), 36);

    first.insert(first.end(), second.begin(), second.begin() + 36);
    EXPECT_EQ(first, waiting);
}

TEST_F(UsbPrinterDeviceTest, BulkReadWithNothingWaitingGivesZeroAndReleasesTheInterface)
{
    printer.SetKernelDriverBound(true);
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);

    std::uint8_t buffer[64];
    // Nothing waiting is reported as 0, apart from the -1 of a failure. The request is withdrawn
    // and collected before the release, and the driver is attached again as after a successful
    // read.
    EXPECT_EQ(device->BulkRead(buffer, sizeof buffer), 0);

    EXPECT_THAT(printer.UsbfsRequests(), ElementsAreArray(ClaimedTransfer("submit bulk-in", true, true)));
    EXPECT_TRUE(printer.IsKernelDriverBound());
}

// ---- Unplugging ----

TEST_F(UsbPrinterDeviceTest, UnpluggedDeviceFailsEveryRequestAndDoesNotOpenUntilItIsBack)
{
    // With this reply set, the read below would succeed on a connected device, so its failure
    // comes from unplugging. The same reply answers again after PlugIn.
    printer.SetVendorReply(1, Pattern(8));
    const std::unique_ptr<CUsbPrinterDevice> device = OpenPrinter();
    ASSERT_TRUE(device);

    printer.Unplug();
    std::uint8_t buffer[64] = {};
    EXPECT_EQ(device->ControlIn(0xC1, 1, 1, 0, buffer, 8), -1);
    // A device lost while open reports kGone, whereas a new attempt to open its node gives
    // kNoDevice.
    EXPECT_EQ(device->LastFailureCause(), FailureCause::kGone);
    EXPECT_FALSE(device->ControlOut(0x41, 1, 1, 0, buffer, 4));
    EXPECT_FALSE(device->BulkWrite(buffer, sizeof buffer));
    EXPECT_EQ(device->BulkRead(buffer, sizeof buffer), -1);
    EXPECT_EQ(device->LastFailureCause(), FailureCause::kGone);
    FailureCause cause = FailureCause::kNone;
    EXPECT_FALSE(CUsbPrinterDevice::Open(printer.NodePath(), cause));
    EXPECT_EQ(cause, FailureCause::kNoDevice);
    EXPECT_THAT(printer.SetupPackets(), IsEmpty());
    EXPECT_THAT(printer.BulkOutTransfers(), IsEmpty());

    printer.PlugIn();
    // The device is opened anew after its return, and the new object starts with no failure
    // recorded.
    const std::unique_ptr<CUsbPrinterDevice> again = OpenPrinter();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ControlIn(0xC1, 1, 1, 0, buffer, 8), 8);
    EXPECT_EQ(again->LastFailureCause(), FailureCause::kNone);
}

} // namespace
