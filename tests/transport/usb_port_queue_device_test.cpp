// The USB port with nothing replaced: from a queue's name through CUPS, the device tree and usbfs
// to the emulated printer, as on a computer with the machine plugged in.

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "platform/text.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_printer.h"
#include "tests/support/private_cupsd.h"
#include "transport/linux/usb_device_lookup.h"
#include "transport/usb_device_path.h"
#include "transport/usb_remote_control_port.h"

namespace {

constexpr const char* kSerial = "K61Z0042";
const std::string kMachineUri = std::string("usb://KOVALTA/TRV-61KZ?serial=") + kSerial;

// The emulated printer comes first: libusb looks for usbfs when the first device opens.
class UsbPortQueueDeviceTest : public testing::Test {
protected:
    UsbPortQueueDeviceTest()
        : printer(kSerial)
        , m_strQueue("TRV-61KZ-" + std::to_string(getpid()))
    {
    }
    ~UsbPortQueueDeviceTest() override { RemoveAccessLockFile(Utf8ToWide(m_strQueue)); }

    void SetUp() override
    {
        ASSERT_TRUE(cupsd.IsRunning());
        ASSERT_TRUE(cupsd.AddQueue(m_strQueue, kMachineUri));
    }

    std::wstring Queue() const { return Utf8ToWide(m_strQueue); }

    CEmulatedUsbPrinter printer;
    CPrivateCupsd cupsd;
    CUSBRemoteControlPort port;

    std::string m_strQueue;
};

} // namespace

TEST_F(UsbPortQueueDeviceTest, TheQueueNameLeadsToTheMachineAndItsDeviceId)
{
    port.SetDeviceName(Queue());
    ASSERT_TRUE(port.Open());
    std::wstring id;
    ASSERT_TRUE(port.ReadDeviceId(id));
    EXPECT_EQ(id, Utf8ToWide(printer.DeviceId()));

    printer.Unplug();
    EXPECT_FALSE(port.IsConnected());
    EXPECT_FALSE(port.Open());
    printer.PlugIn();
    EXPECT_TRUE(port.Open());
    EXPECT_TRUE(port.IsConnected());
}

TEST_F(UsbPortQueueDeviceTest, TwoQueuesOfOneMachineShareItsIdentityAndAnotherMachineIsNotOpened)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV-61KZ-copy", kMachineUri));
    ASSERT_TRUE(cupsd.AddQueue("TRV-61KZ-other", "usb://KOVALTA/TRV-61KZ?serial=K61Z9999"));
    ASSERT_TRUE(cupsd.AddQueue("TRV-61KZ-net", "socket://192.0.2.7"));

    std::wstring first;
    std::wstring copy;
    ASSERT_TRUE(LookUpDevicePath(Queue(), first));
    ASSERT_TRUE(LookUpDevicePath(L"TRV-61KZ-copy", copy));
    EXPECT_EQ(first, Utf8ToWide(kMachineUri));
    EXPECT_EQ(copy, first);

    std::wstring path = L"unchanged";
    EXPECT_FALSE(LookUpDevicePath(L"TRV-61KZ-net", path));
    EXPECT_FALSE(LookUpDevicePath(L"no such queue", path));
    EXPECT_EQ(path, L"unchanged");

    // The other machine's queue names a device that is not plugged in.
    port.SetDeviceName(L"TRV-61KZ-other");
    EXPECT_FALSE(port.Open());
    port.SetDeviceName(L"TRV-61KZ-copy");
    EXPECT_TRUE(port.Open());
}

// The queue is looked up once; every open after a restart finds the machine's node of the moment.
TEST_F(UsbPortQueueDeviceTest, TheMachineIsReachedUnderEveryNodeItComesBackWith)
{
    port.SetDeviceName(Queue());
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(cupsd.RemoveQueue(m_strQueue));
    for (const SUsbAddress& address : {SUsbAddress{3, "1-1"}, SUsbAddress{4, "1-4"}}) {
        printer.Unplug();
        EXPECT_FALSE(port.IsConnected());
        printer.PlugIn(address);
        ASSERT_TRUE(port.EnsureConnected()) << printer.NodePath();
        std::wstring id;
        ASSERT_TRUE(port.ReadDeviceId(id));
        EXPECT_EQ(id, Utf8ToWide(printer.DeviceId()));
    }
}

TEST_F(UsbPortQueueDeviceTest, ListingWithVerifyOpenKeepsOnlyQueuesWhoseMachineOpens)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV-61KZ-copy", kMachineUri));
    ASSERT_TRUE(cupsd.AddQueue("TRV-61KZ-other", "usb://KOVALTA/TRV-61KZ?serial=K61Z9999"));

    EXPECT_EQ(port.ListDevices(L"KOVALTA TRV-61KZ", false), 3);
    ASSERT_EQ(port.ListDevices(L"KOVALTA TRV-61KZ", true), 2);
    EXPECT_EQ(port.GetListedDevice(0), Queue());
    EXPECT_EQ(std::wstring(port.GetListedDevice(1)), L"TRV-61KZ-copy");

    printer.Unplug();
    EXPECT_EQ(port.ListDevices(L"KOVALTA TRV-61KZ", true), 0);
}
