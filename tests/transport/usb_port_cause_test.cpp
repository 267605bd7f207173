// Why the USB port could not reach the machine, each cause produced for real: by the emulated
// usbfs node and its device (umockdev), and by a private CUPS scheduler that holds the machine's
// queue.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/file.h"
#include "platform/text.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_printer.h"
#include "tests/support/file_capabilities_dropped.h"
#include "tests/support/private_cupsd.h"
#include "transport/usb_remote_control_port.h"

namespace {

constexpr const char* kSerial = "K61Z0042";
const std::string kMachineUri = std::string("usb://KOVALTA/TRV-61KZ?serial=") + kSerial;
constexpr std::uint16_t kStatusRequest = 1;
constexpr auto kRequestWait = std::chrono::seconds(5);

// The emulated printer comes first: libusb looks for usbfs when the first device opens.
class UsbPortCauseFixture {
public:
    UsbPortCauseFixture() : printer(kSerial), m_strQueue("TRV-61KZ-cause-" + std::to_string(getpid())) {}
    ~UsbPortCauseFixture()
    {
        if (m_unplugger.joinable()) {
            m_unplugger.join();
        }
        RemoveAccessLockFile(Queue());
    }

    std::wstring Queue() const { return Utf8ToWide(m_strQueue); }
    const std::string& QueueName() const { return m_strQueue; }

    // Unplugs the printer once a control transfer has reached it, while the host waits for the
    // answer.
    void UnplugDuringTheNextControlTransfer()
    {
        printer.ClearRecords();
        printer.SetHoldControlTransfers(true);
        m_unplugger = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + kRequestWait;
            while (!Submitted() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            printer.Unplug();
        });
    }

    CEmulatedUsbPrinter printer;
    CPrivateCupsd cupsd;
    CUSBRemoteControlPort port;
    std::optional<CFileCapabilitiesDropped> capabilitiesDropped;

private:
    bool Submitted() const
    {
        for (const std::string& request : printer.UsbfsRequests()) {
            if (request == "submit control") {
                return true;
            }
        }
        return false;
    }

    std::string m_strQueue;
    std::thread m_unplugger;
};

bool ReadStatus(CUSBRemoteControlPort& port)
{
    std::uint8_t status[8];
    return port.VendorRead(kStatusRequest, status, sizeof status) == 8;
}

bool WriteBulk(CUSBRemoteControlPort& port)
{
    const std::uint8_t data[4] = {1, 2, 3, 4};
    return port.BulkWrite(data, sizeof data);
}

bool SendImage(CUSBRemoteControlPort& port)
{
    CMemFile image;
    const std::uint8_t data[16] = {};
    return image.Write(data, sizeof data) && (image.SeekToBegin(), port.SendFile(image, nullptr));
}

struct SCauseCase {
    const char* name;
    bool openFirst;  // the port has opened the machine before the fault comes
    std::function<void(UsbPortCauseFixture&)> fault;
    std::function<bool(CUSBRemoteControlPort&)> attempt;
    FailureCause cause;
};

void PrintTo(const SCauseCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbPortCauseTest : public ::testing::TestWithParam<SCauseCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.cupsd.IsRunning());
        ASSERT_TRUE(f.cupsd.AddQueue(f.QueueName(), kMachineUri));
        f.printer.SetVendorReply(kStatusRequest, Pattern(8));
        f.port.SetDeviceName(f.Queue());
    }

    UsbPortCauseFixture f;
};

// The attempt fails, its cause is kept, and an attempt that succeeds once the fault is gone
// clears it.
TEST_P(UsbPortCauseTest, TheFailureSaysWhy)
{
    const SCauseCase& c = GetParam();
    if (c.openFirst) {
        ASSERT_TRUE(f.port.Open());
    }
    c.fault(f);
    EXPECT_FALSE(c.attempt(f.port));
    EXPECT_EQ(f.port.GetLastFailureCause(), c.cause) << FailureCauseKey(f.port.GetLastFailureCause());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbPortCauseTest,
    ::testing::Values(
        // The udev rule has not given this user the node: root without the capabilities that
        // override file modes meets mode 0000 as any user would.
        SCauseCase{"AccessDenied", false,
                   [](UsbPortCauseFixture& f) {
                       f.printer.SetNodeMode(0000);
                       f.capabilitiesDropped.emplace();
                   },
                   [](CUSBRemoteControlPort& port) { return port.Open(); }, FailureCause::kAccessDenied},
        SCauseCase{"NoDevice", false, [](UsbPortCauseFixture& f) { f.printer.Unplug(); },
                   [](CUSBRemoteControlPort& port) { return port.Open(); }, FailureCause::kNoDevice},
        SCauseCase{"GoneDuringARequest", true,
                   [](UsbPortCauseFixture& f) { f.UnplugDuringTheNextControlTransfer(); }, ReadStatus,
                   FailureCause::kGone},
        SCauseCase{"InterfaceHeldByAnotherProgram", true,
                   [](UsbPortCauseFixture& f) { f.printer.SetInterfaceClaimedElsewhere(true); }, WriteBulk,
                   FailureCause::kBusy},
        SCauseCase{"NoAnswerWithinTheTimeOut", true,
                   [](UsbPortCauseFixture& f) { f.printer.SetHoldControlTransfers(true); }, ReadStatus,
                   FailureCause::kTimedOut},
        // A reply shorter than its own length prefix.
        SCauseCase{"MalformedDeviceId", false, [](UsbPortCauseFixture& f) { f.printer.SetDeviceIdReply({0x00}); },
                   [](CUSBRemoteControlPort& port) { return port.Open(); }, FailureCause::kBadReply},
        SCauseCase{"QueueRejectsJobs", false,
                   [](UsbPortCauseFixture& f) { ASSERT_TRUE(f.cupsd.RejectJobs(f.QueueName())); }, SendImage,
                   FailureCause::kRefused},
        SCauseCase{"SchedulerStoppedBeforeTheLookUp", false, [](UsbPortCauseFixture& f) { f.cupsd.Stop(); },
                   [](CUSBRemoteControlPort& port) { return port.Open(); }, FailureCause::kSchedulerStopped},
        SCauseCase{"SchedulerStoppedBeforeAJob", true, [](UsbPortCauseFixture& f) { f.cupsd.Stop(); }, SendImage,
                   FailureCause::kSchedulerStopped}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPortCauseTest, ASuccessAfterAFailureClearsTheCause)
{
    f.printer.Unplug();
    EXPECT_FALSE(f.port.Open());
    EXPECT_EQ(f.port.GetLastFailureCause(), FailureCause::kNoDevice);
    f.printer.PlugIn();
    ASSERT_TRUE(f.port.Open());
    EXPECT_EQ(f.port.GetLastFailureCause(), FailureCause::kNone);
    f.printer.SetHoldControlTransfers(true);
    EXPECT_FALSE(ReadStatus(f.port));
    EXPECT_EQ(f.port.GetLastFailureCause(), FailureCause::kTimedOut);
    f.printer.SetHoldControlTransfers(false);
    EXPECT_TRUE(ReadStatus(f.port));
    EXPECT_EQ(f.port.GetLastFailureCause(), FailureCause::kNone);
}

// The listing asks only CUPS: a stopped scheduler is its cause.
TEST_F(UsbPortCauseTest, AListingWithoutTheSchedulerSaysItHasStopped)
{
    EXPECT_EQ(f.port.ListDevices(L"KOVALTA TRV-61KZ", false), 1);
    EXPECT_EQ(f.port.GetLastFailureCause(), FailureCause::kNone);
    f.cupsd.Stop();
    EXPECT_EQ(f.port.ListDevices(L"KOVALTA TRV-61KZ", false), -1);
    EXPECT_EQ(f.port.GetLastFailureCause(), FailureCause::kSchedulerStopped);
}

} // namespace
