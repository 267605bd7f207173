#include <gmock/gmock.h>

#include "tests/support/emulated_usb_printer.h"
#include "transport/usb_printer_device.h"

using ::testing::ElementsAre;

TEST(UsbPrinterDeviceSmoke, VendorRead)
{
    CEmulatedUsbPrinter printer;
    printer.SetVendorReply(1, {1, 2, 3, 4, 5, 6, 7, 8});
    auto device = CUsbPrinterDevice::Open(CEmulatedUsbPrinter::NodePath());
    ASSERT_TRUE(device);
    for (auto& r : printer.UsbfsRequests()) printf("%s\n", r.c_str());
    printer.ClearRecords();
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(device->ControlIn(0xC1, 1, 1, 0, buffer, 8), 8);
    EXPECT_THAT(buffer, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    for (auto& r : printer.UsbfsRequests()) printf("%s\n", r.c_str());
    std::vector<std::uint8_t> data(10000, 7);
    EXPECT_TRUE(device->BulkWrite(data.data(), 10000));
    std::uint8_t in[64];
    EXPECT_EQ(device->BulkRead(in, 64), 0);
    printer.QueueBulkIn({9, 9, 9});
    EXPECT_EQ(device->BulkRead(in, 64), 3);
    for (auto& r : printer.UsbfsRequests()) printf("%s\n", r.c_str());
}
