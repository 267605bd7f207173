// The USB port's device controls on Windows, seen through the port's device-control hook: Wine has
// no printer-class driver, so the device is a file and the controls go to the test. Bulk transfers
// are the file's own reads and writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

#include <cstring>
#include <process.h>

#include "tests/windows/transport/test_printer.h"
#include "transport/usb_remote_control_port.h"
#include "transport/windows/usb_printer_device.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr DWORD kVendorSetCommand = 0x00220038;
constexpr DWORD kVendorGetCommand = 0x0022003C;
constexpr DWORD kQueryDeviceId = 0x0016000C;
constexpr const char* kDeviceId = "MFG:KOVALTA;MDL:TRV-61KZ;CMD:RAW;";

// One control as the hook saw it. outputSize is the room the port offered, not the count returned,
// and the defaulted comparison lets a test match whole records in order.
struct SDeviceControl {
    DWORD code;
    Bytes input;
    DWORD outputSize;

    bool operator==(const SDeviceControl&) const = default;
};

void PrintTo(const SDeviceControl& control, std::ostream* out)
{
    *out << std::hex << control.code << " in " << UpperHex(control.input) << " out " << std::dec
         << control.outputSize;
}

// What the driver would do: record the control, fill the output (the device ID for its query, a
// pattern otherwise) and report it all returned; or fail.
std::vector<SDeviceControl> g_controls;
// Global because the hook is a plain function without context; a case that sets it must reset it
// before it expects a control to succeed.
bool g_bControlsFail = false;

BOOL WINAPI RecordDeviceControl(HANDLE, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                                LPDWORD returned, LPOVERLAPPED overlapped)
{
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    // Recorded before the failure branch, so refused controls show up in the list too.
    g_controls.push_back({code, Bytes(bytes, bytes + inputSize), outputSize});
    if (g_bControlsFail) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    const Bytes reply = code == kQueryDeviceId ? Bytes(kDeviceId, kDeviceId + std::strlen(kDeviceId))
                                               : Pattern(outputSize);
    // A pattern fills the whole output, while the 33 characters of the device ID leave most of a
    // larger buffer untouched and are reported as 33, without a terminator.
    const DWORD count = std::min<DWORD>(outputSize, static_cast<DWORD>(reply.size()));
    std::memcpy(output, reply.data(), count);
    // An overlapped control that ended at once reports its count in the block.
    if (overlapped) {
        // Internal holds the status, 0 for success, and InternalHigh the byte count, which is
        // where GetOverlappedResult looks. The returned pointer is left alone on this path.
        overlapped->Internal = 0;
        overlapped->InternalHigh = count;
    } else {
        *returned = count;
    }
    return TRUE;
}

// The port with a file for its device interface path.
class CFileDevicePort : public CUSBRemoteControlPort {
public:
    explicit CFileDevicePort(std::wstring path, bool asynchronous = false)
        : CUSBRemoteControlPort(asynchronous), m_strDevicePath(std::move(path))
    {
    }
    int m_nLookUps = 0;

protected:
    // Ignores the queue name, so no queue has to be installed, and counts the calls so that a case
    // can tell a fresh look-up from a remembered path.
    bool FindDevicePath(const std::wstring&, std::wstring& path) override
    {
        ++m_nLookUps;
        path = m_strDevicePath;
        return true;
    }

private:
    std::wstring m_strDevicePath;
};

class UsbPortDeviceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hooked before the port opens, so that a control sent by Open would be recorded as well.
        m_replaced = ReplaceDeviceControl(RecordDeviceControl);
        HANDLE file = CreateFileW(m_device.windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, m_waiting.data(), static_cast<DWORD>(m_waiting.size()), &written, nullptr);
        // The file was created with no sharing, so this handle must be closed before the port can
        // open the same path.
        CloseHandle(file);
        port.SetDeviceName(L"TRV Device Control " + std::to_wstring(_getpid()));
        ASSERT_TRUE(port.Open());
        ASSERT_THAT(g_controls, IsEmpty());
    }

    void TearDown() override
    {
        ReplaceDeviceControl(m_replaced);
        // The port holds the file for itself alone, so it has to let go before the file can be
        // deleted.
        port.Close();
        DeleteFileW(m_device.windowsPath.c_str());
    }

    const Bytes m_waiting = Pattern(64);
    // Must stay declared above port, whose initializer reads the path from it.
    STestFile m_device = TemporaryTestFile(L"trv-usb-device");
    CFileDevicePort port{m_device.windowsPath};
    DeviceControlFunction m_replaced = nullptr;
};

Bytes WithHeader(Bytes header, const Bytes& data)
{
    header.insert(header.end(), data.begin(), data.end());
    return header;
}

TEST_F(UsbPortDeviceControlTest, AVendorWriteIsTheSetCommandWithTheRequestsHeaderBeforeItsData)
{
    // The largest data that fits: 4 header bytes and 4089 of data make 4093. One byte more is
    // refused before any control is sent, hence only two records below. The request 0x1234 goes
    // out high byte first, as 0x12, 0x34.
    const Bytes data = Pattern(4089);

    EXPECT_TRUE(port.VendorWrite(0x1234, data.data(), 4089));
    EXPECT_TRUE(port.VendorWrite(0x0280, nullptr, 0));
    EXPECT_FALSE(port.VendorWrite(0x1234, Pattern(4090).data(), 4090));

    EXPECT_THAT(g_controls, ElementsAre(SDeviceControl{kVendorSetCommand, WithHeader({1, 0x12, 0x34, 0}, data), 0},
                                        SDeviceControl{kVendorSetCommand, {1, 0x02, 0x80, 0}, 0}));
}

TEST_F(UsbPortDeviceControlTest, AVendorReadIsTheGetCommandWithAThreeByteBlock)
{
    std::uint8_t status[8] = {};

    EXPECT_EQ(port.VendorRead(0x0102, status, 8), 8);

    // Unlike the write header, the block ends after the request's low byte, with no trailing 0.
    EXPECT_THAT(g_controls, ElementsAre(SDeviceControl{kVendorGetCommand, {1, 0x01, 0x02}, 8}));
    EXPECT_EQ(Bytes(status, status + 8), Pattern(8));
}

TEST_F(UsbPortDeviceControlTest, ReadsShorterThanThreeBytesAskForThreeAndKeepTheFirst)
{
    // The 0xEE marks show what the port writes: the hook returns three bytes for the first read,
    // yet only one may reach the caller, and the failed read must leave its buffer as it was.
    std::uint8_t bytes[2] = {0xEE, 0xEE};

    EXPECT_EQ(port.VendorRead(0x0001, bytes, 1), 1);
    g_bControlsFail = true;
    EXPECT_EQ(port.VendorRead(0x0001, bytes + 1, 2), -1);
    g_bControlsFail = false;

    EXPECT_THAT(g_controls, ElementsAre(SDeviceControl{kVendorGetCommand, {1, 0x00, 0x01}, 3},
                                        SDeviceControl{kVendorGetCommand, {1, 0x00, 0x01}, 3}));
    EXPECT_EQ(bytes[0], Pattern(1)[0]);
    EXPECT_EQ(bytes[1], 0xEE);
}

TEST_F(UsbPortDeviceControlTest, TheDeviceIdIsQueriedWithoutInputInto4093Bytes)
{
    std::wstring id;

    EXPECT_TRUE(port.ReadDeviceId(id));

    // The reply is narrow text of 33 bytes; the port widens just the returned count, not the whole
    // 4093.
    EXPECT_THAT(g_controls, ElementsAre(SDeviceControl{kQueryDeviceId, {}, 4093}));
    EXPECT_EQ(id, L"MFG:KOVALTA;MDL:TRV-61KZ;CMD:RAW;");
}

TEST_F(UsbPortDeviceControlTest, AFailedDeviceIdQueryClosesTheDeviceAndTheNextOpenNeedsNoLookUp)
{
    g_bControlsFail = true;
    EXPECT_FALSE(port.IsConnected());
    // The failed query behind IsConnected has closed the device, so this read fails without
    // reaching the hook and the count of controls stays at 1.
    EXPECT_EQ(port.VendorRead(0x0001, nullptr, 0), -1);
    EXPECT_EQ(g_controls.size(), 1u);
    g_bControlsFail = false;

    EXPECT_TRUE(port.Open());
    EXPECT_TRUE(port.IsConnected());
    // The single look-up is the one from SetUp: the path survives the close and the second Open
    // uses it again.
    EXPECT_EQ(port.m_nLookUps, 1);
}

TEST_F(UsbPortDeviceControlTest, BulkTransfersAreTheDevicesReadsAndWrites)
{
    std::uint8_t waiting[100] = {};
    const Bytes data = {0xA1, 0xB2, 0xC3};

    // Reading first moves the file position to 64, so the write lands behind the waiting bytes and
    // the next read finds the end and gives 0. The file ends up with 64 + 3 = 67 bytes.
    EXPECT_EQ(port.BulkRead(waiting, sizeof waiting), 64);
    EXPECT_TRUE(port.BulkWrite(data.data(), 3));
    EXPECT_EQ(port.BulkRead(waiting, sizeof waiting), 0);
    // Closed before the file is read back, since the port shares it with nobody.
    port.Close();

    EXPECT_EQ(Bytes(waiting, waiting + 64), m_waiting);
    EXPECT_EQ(ReadWholeFile(m_device.windowsPath), WithHeader(m_waiting, data));
    EXPECT_THAT(g_controls, IsEmpty());
}

TEST_F(UsbPortDeviceControlTest, InAsynchronousModeWritesAreCarriedOutAndReadsRefused)
{
    // The fixture's port must release the file first, or the second port could not open it.
    port.Close();
    CFileDevicePort asynchronous(m_device.windowsPath, true);
    asynchronous.SetDeviceName(L"TRV Device Control Asynchronous " + std::to_wstring(_getpid()));
    ASSERT_TRUE(asynchronous.Open());
    const Bytes data = Pattern(5000);
    std::uint8_t waiting[8];
    std::uint8_t status[8];

    EXPECT_TRUE(asynchronous.BulkWrite(data.data(), 5000));
    EXPECT_EQ(asynchronous.BulkRead(waiting, sizeof waiting), -1);
    EXPECT_EQ(asynchronous.VendorRead(0x0001, status, 8), 8);
    asynchronous.Close();

    // Writing starts at offset 0, so the 5000 bytes cover the 64 that SetUp left there.
    EXPECT_EQ(ReadWholeFile(m_device.windowsPath), data);
    EXPECT_THAT(g_controls, ElementsAre(SDeviceControl{kVendorGetCommand, {1, 0x00, 0x01}, 8}));
}

TEST_F(UsbPortDeviceControlTest, TheDeviceIsOpenedForThePortAlone)
{
    CFileDevicePort second(m_device.windowsPath);
    second.SetDeviceName(L"TRV Device Control Second " + std::to_wstring(_getpid()));

    // The fixture's port still holds the file from SetUp, and the sharing conflict has to surface
    // as kBusy rather than as a general failure.
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.GetLastFailureCause(), FailureCause::kBusy);
}

} // namespace
