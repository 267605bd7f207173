// What the USB device code tells the debug log of a failure below the port: the real USB port on
// a machine queue of a private CUPS scheduler, its device on an emulated usbfs (umockdev). Each
// fault is real; with the usb domain the system's words print, the call beside them, and with
// every other domain nothing does.
#include "transport/usb_remote_control_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

#include "platform/text.h"
#include "protocol/remote_request.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_printer.h"
#include "tests/support/file_capabilities_dropped.h"
#include "tests/support/private_cupsd.h"
#include "tests/trace/captured_standard_error.h"
#include "tests/trace/trace_lines.h"
#include "trace/trace_log.h"

namespace {

constexpr const char* kSerial = "K61Z0077";
const Bytes kProbe = {0x01, 0x00, 0x34, 0x12};

class UsbSystemNoteFixture {
public:
    // The device first: libusb looks for usbfs when the first device opens.
    UsbSystemNoteFixture() : printer(kSerial) {}

    CEmulatedUsbPrinter printer;
    CPrivateCupsd cupsd;
    std::optional<CFileCapabilitiesDropped> capabilitiesDropped;
    CUSBRemoteControlPort port;
    const std::string queue = "trace-usb-note-" + std::to_string(getpid());
};

struct SNoteCase {
    const char* name;
    std::function<void(UsbSystemNoteFixture&)> fault;
    // What the port is asked once the fault is in place.
    std::function<void(CUSBRemoteControlPort&)> operation;
    std::string note;  // the text of the note's line after the domain
};

void PrintTo(const SNoteCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbSystemNoteTest : public UsbSystemNoteFixture, public ::testing::TestWithParam<SNoteCase> {
protected:
    void SetUp() override
    {
        StopTracing();
        ASSERT_TRUE(cupsd.IsRunning());
        ASSERT_TRUE(cupsd.AddQueue(queue, std::string("usb://KOVALTA/TRV-61KZ?serial=") + kSerial));
        printer.SetVendorReply(kRequestByteOrder, kProbe);
        port.SetDeviceName(Utf8ToWide(queue));
    }
    void TearDown() override
    {
        StopTracing();
        port.Close();
        RemoveAccessLockFile(Utf8ToWide(queue));
    }

    // What the debug log printed while the operation ran with the domains on.
    std::string Printed(const char* domains)
    {
        std::string unknown;
        EXPECT_TRUE(SetDebugDomains(domains, unknown));
        CCapturedStandardError captured;
        GetParam().operation(port);
        StopTracing();
        return captured.Text();
    }
};

TEST_P(UsbSystemNoteTest, TheUsbDomainPrintsWhatTheSystemSaid)
{
    const SNoteCase& c = GetParam();
    c.fault(*this);

    const std::string others = Printed("lan,cups,service,flow");
    const std::string usb = Printed("usb");

    EXPECT_TRUE(DebugLogLines(others).empty()) << others;
    const std::vector<SDebugLine> lines = DebugLogLinesOf(usb, "usb");
    ASSERT_EQ(lines.size(), 1u) << usb;
    EXPECT_NE(lines[0].line.find(" usb " + c.note), std::string::npos) << lines[0].line;
}

void OpenAndRead(CUSBRemoteControlPort& port, std::uint16_t request)
{
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.Lock(1000));
    unsigned char reply[8];
    EXPECT_EQ(port.VendorRead(request, reply, sizeof reply), -1);
    port.Unlock();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbSystemNoteTest,
    ::testing::Values(
        SNoteCase{"NodeThisUserMayNotOpen",
                  [](UsbSystemNoteFixture& f) {
                      f.printer.SetNodeMode(0000);
                      f.capabilitiesDropped.emplace();
                  },
                  [](CUSBRemoteControlPort& port) { EXPECT_FALSE(port.Open()); },
                  "system action=\"open /dev/bus/usb/001/002\" said=\"Permission denied\""},
        SNoteCase{"VendorRequestTheDeviceStalls", [](UsbSystemNoteFixture&) {},
                  [](CUSBRemoteControlPort& port) { OpenAndRead(port, kRequestStatus); },
                  "system action=\"libusb_control_transfer type 0xc1 request 1 value 1\" said=LIBUSB_ERROR_PIPE"},
        SNoteCase{"InterfaceClaimedElsewhere",
                  [](UsbSystemNoteFixture& f) { f.printer.SetInterfaceClaimedElsewhere(true); },
                  [](CUSBRemoteControlPort& port) {
                      ASSERT_TRUE(port.Open());
                      const unsigned char data[] = {1, 2, 3};
                      EXPECT_FALSE(port.BulkWrite(data, sizeof data));
                  },
                  "system action=libusb_claim_interface said=LIBUSB_ERROR_BUSY"}),
    [](const ::testing::TestParamInfo<SNoteCase>& info) { return std::string(info.param.name); });

} // namespace
