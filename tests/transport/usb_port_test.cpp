/*
 * Checks how a USB port opens, closes, names, queries and commands its device, using a fake that
 * records lookups, opens, closes and commands. A test first tells the fake what to answer, then
 * drives the port and compares the records. Name, path and open device are three separate pieces
 * of state: Open turns a name into a path by a lookup and the path into a device, a new name drops
 * the path, and Close drops all three. A failed device ID query drops only the device, so the port
 * can be reopened without another lookup. The parameterized suites feed one test body from a table
 * whose rows hold both the input and the expected result.
 */
#include <gmock/gmock.h>

#include <cwctype>
#include <functional>

#include "tests/support/thread_locale.h"
#include "tests/transport/fake_usb_port.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// ---- Open, Close and the device name ----

TEST_F(UsbPortTest, OpenLooksThePathUpOnceAndASecondOpenLeavesTheDeviceAlone)
{
    const std::wstring name = UniqueName(L"open");
    port.SetDevicePath(name, L"/dev/bus/usb/001/004");
    port.SetDeviceName(name);

    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.Open());

    // One entry after two calls to Open shows that the second call neither looked up nor opened
    // anything.
    EXPECT_THAT(port.lookups, ElementsAre(name));
    EXPECT_THAT(port.opens, ElementsAre(SDeviceOpen{name, L"/dev/bus/usb/001/004"}));
    EXPECT_THAT(port.closes, IsEmpty());
    EXPECT_TRUE(port.IsDeviceOpen());
    EXPECT_STREQ(port.GetName(), name.c_str());
}

TEST_F(UsbPortTest, OpenWithoutADeviceNameFailsWithoutLookingAnythingUp)
{
    EXPECT_FALSE(port.Open());
    EXPECT_THAT(port.lookups, IsEmpty());
    EXPECT_THAT(port.opens, IsEmpty());
    EXPECT_STREQ(port.GetName(), L"");
}

TEST_F(UsbPortTest, UnknownDeviceFailsToOpenAndIsLookedUpAgainNextTime)
{
    // No path is registered for this name, so the lookup itself fails. The failure is not
    // remembered: two calls to Open give two lookups, and a device plugged in later can still be
    // found.
    const std::wstring name = UniqueName(L"unknown");
    port.SetDeviceName(name);

    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Open());
    EXPECT_THAT(port.lookups, ElementsAre(name, name));
    EXPECT_THAT(port.opens, IsEmpty());
}

TEST_F(UsbPortTest, DeviceThatDoesNotOpenKeepsItsPathUntilItOpensAgain)
{
    const std::wstring name = UniqueName(L"absent");
    port.SetDevicePath(name, L"/dev/bus/usb/002/009");
    port.SetDeviceName(name);
    // The lookup succeeds here and the open after it fails, which separates this case from an
    // unknown name. The path survives the failure, so the records show one lookup but two opens of
    // the same path.
    port.SetOpenFails(true);

    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsDeviceOpen());
    // A failed open must not leave the access lock held.
    EXPECT_FALSE(port.HasAccessLock());

    port.SetOpenFails(false);
    EXPECT_TRUE(port.Open());
    EXPECT_THAT(port.lookups, ElementsAre(name));
    EXPECT_THAT(port.opens, ElementsAre(SDeviceOpen{name, L"/dev/bus/usb/002/009"},
                                        SDeviceOpen{name, L"/dev/bus/usb/002/009"}));
}

TEST_F(UsbPortTest, NewNameWhileOpenClosesTheOldDeviceAndOpensTheNewOnesPath)
{
    const std::wstring first = UniqueName(L"first");
    const std::wstring second = UniqueName(L"second");
    ASSERT_TRUE(port.OpenAs(first));
    // Copied before the switch, because afterwards port.Device() gives the second device and the
    // closed one could no longer be identified.
    const FakeDevice firstDevice = port.Device();
    port.SetDevicePath(second, L"/dev/bus/usb/003/001");

    port.SetDeviceName(second);
    EXPECT_TRUE(port.IsDeviceOpen());  // naming alone closes nothing
    // The rename has already dropped the path while the old device is still open. Open then has to
    // look the new name up and close the old device, or it would go on serving the old one.
    EXPECT_TRUE(port.Path().empty());
    ASSERT_TRUE(port.Open());

    EXPECT_THAT(port.closes, ElementsAre(firstDevice));
    EXPECT_THAT(port.lookups, ElementsAre(first, second));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's arguments.
    EXPECT_EQ(port.opens.back(), (SDeviceOpen{second, L"/dev/bus/usb/003/001"}));
    EXPECT_NE(port.Device(), firstDevice);
    EXPECT_STREQ(port.GetName(), second.c_str());
}

TEST_F(UsbPortTest, DeviceNamesAreComparedWithRegardToCase)
{
    const std::wstring name = UniqueName(L"case");
    // The test depends on UniqueName giving at least one capital letter. Otherwise both names
    // would be equal and the second lookup expected below would not happen.
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    RemoveLockFileAfterwards(lower);
    ASSERT_TRUE(port.OpenAs(name));

    // Setting the very same name again keeps path and device, so the following Open adds neither a
    // lookup nor an open.
    port.SetDeviceName(name);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.opens.size(), 1u);

    port.SetDevicePath(lower, L"/dev/bus/usb/004/002");
    port.SetDeviceName(lower);
    ASSERT_TRUE(port.Open());
    EXPECT_THAT(port.lookups, ElementsAre(name, lower));
    EXPECT_EQ(port.opens.size(), 2u);
}

TEST_F(UsbPortTest, CloseForgetsNameAndPathSoTheNextOpenLooksUpAgain)
{
    const std::wstring name = UniqueName(L"close");
    ASSERT_TRUE(port.OpenAs(name));
    const FakeDevice device = port.Device();

    EXPECT_TRUE(port.Close());
    EXPECT_THAT(port.closes, ElementsAre(device));
    EXPECT_STREQ(port.GetName(), L"");
    EXPECT_TRUE(port.Path().empty());
    // Fails because Close has dropped the name as well, which leaves Open nothing to look up.
    EXPECT_FALSE(port.Open());

    // Closing a closed port succeeds without touching the device, so the count of closes stays at
    // one.
    EXPECT_TRUE(port.Close());
    EXPECT_EQ(port.closes.size(), 1u);

    port.SetDeviceName(name);
    ASSERT_TRUE(port.Open());
    EXPECT_THAT(port.lookups, ElementsAre(name, name));
}

TEST_F(UsbPortTest, CloseReportsAFailedDeviceCloseAndStillLeavesThePortClosed)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"close fails")));
    port.SetCloseFails(true);

    // The failure is reported once, but the device is given up all the same. The second Close
    // returns true although the fake is still set to fail, because no device is left to close.
    EXPECT_FALSE(port.Close());
    EXPECT_FALSE(port.IsDeviceOpen());
    EXPECT_TRUE(port.Close());
    EXPECT_EQ(port.closes.size(), 1u);
}

// ---- The device ID and the connection checks ----

TEST_F(UsbPortTest, DeviceIdQueryOffersAZeroedBufferOfTheFullSizeOnTheOpenDevice)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"id")));
    // The explicit length carries the bytes behind the embedded NUL: 25 characters of ID, the NUL,
    // 8 characters of junk and the literal's own terminator make 35. The ID must end at the first
    // NUL, so the junk does not show up in the result.
    port.SetDeviceIdReply(std::string("MFG:KOVALTA;MDL:TRV-61KZ;\0CMD:junk", 35));

    std::wstring id;
    ASSERT_TRUE(port.ReadDeviceId(id));
    EXPECT_EQ(id, L"MFG:KOVALTA;MDL:TRV-61KZ;");
    ASSERT_EQ(port.deviceIdQueries.size(), 1u);
    EXPECT_EQ(port.deviceIdQueries[0].device, port.Device());
    EXPECT_EQ(port.deviceIdQueries[0].size, kDeviceIdQuerySize);
    EXPECT_TRUE(port.deviceIdQueries[0].zeroed);
}

TEST_F(UsbPortTest, DeviceIdThatFillsTheWholeBufferIsTakenWhole)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"long id")));
    // The reply is longer than the query buffer and has no NUL, so decoding has to stop at the end
    // of the buffer instead of searching for a terminator.
    port.SetDeviceIdReply(std::string(5000, 'A'));

    std::wstring id;
    ASSERT_TRUE(port.ReadDeviceId(id));
    EXPECT_EQ(id, std::wstring(kDeviceIdQuerySize, L'A'));
}

// One decoding case: the raw reply bytes, the locale they are read in and the wide text expected.
// The name becomes the suffix of the test's name.
struct SDeviceIdTextCase {
    const char* name;
    const char* locale;
    std::string reply;
    std::wstring id;
};

// WithParamInterface adds the parameter to the existing fixture, so the port and its helpers stay
// available to the parameterized test.
class DeviceIdTextTest : public UsbPortTest, public testing::WithParamInterface<SDeviceIdTextCase> {};

// The calling thread's locale, set for the lifetime of the object.

// The device ID is machine text, decoded in the calling thread's locale.
TEST_P(DeviceIdTextTest, DeviceIdIsDecodedInTheThreadsLocale)
{
    // Has to stay alive until ReadDeviceId has returned, since the decoding follows the thread's
    // locale at that moment. A machine without the locale skips the case rather than failing it.
    const CThreadLocale locale(GetParam().locale);
    if (!locale.IsValid()) {
        GTEST_SKIP() << GetParam().locale << " is not installed (scripts/generate-locales makes it)";
    }
    ASSERT_TRUE(port.OpenAs(UniqueName(L"text")));
    port.SetDeviceIdReply(GetParam().reply);

    std::wstring id;
    EXPECT_TRUE(port.ReadDeviceId(id));
    EXPECT_EQ(id, GetParam().id);
}

// The first two rows give the same text from different bytes. The last reads the EUC-JP bytes B5
// A1 as UTF-8, where neither can start a character, so each becomes one U+FFFD and the read still
// succeeds.
INSTANTIATE_TEST_SUITE_P(Locales, DeviceIdTextTest,
    testing::Values(
        SDeviceIdTextCase{"Utf8", "ja_JP.UTF-8", "MDL:\xE6\xA9\x9F\xE6\xA2\xB0;", L"MDL:\u6A5F\u68B0;"},
        SDeviceIdTextCase{"EucJp", "ja_JP.EUC-JP", "MDL:\xB5\xA1\xB3\xA3;", L"MDL:\u6A5F\u68B0;"},
        SDeviceIdTextCase{"EucJpBytesUnderUtf8", "ja_JP.UTF-8", "\xB5\xA1", L"\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPortTest, FailedDeviceIdQueryClosesTheDeviceButKeepsNameAndPath)
{
    const std::wstring name = UniqueName(L"unplugged");
    ASSERT_TRUE(port.OpenAs(name));
    const FakeDevice device = port.Device();
    const std::wstring path = port.Path();

    // A recognizable value, to show that a failed read leaves the caller's string as it was. The
    // query fails because this test sets no reply.
    std::wstring id = L"before";
    EXPECT_FALSE(port.ReadDeviceId(id));
    EXPECT_EQ(id, L"before");
    EXPECT_THAT(port.closes, ElementsAre(device));
    EXPECT_FALSE(port.IsDeviceOpen());
    EXPECT_STREQ(port.GetName(), name.c_str());
    EXPECT_EQ(port.Path(), path);

    // Reopens from the kept path: the lookup list still has its single entry, while the opens gain
    // a second one.
    EXPECT_TRUE(port.Open());
    EXPECT_THAT(port.lookups, ElementsAre(name));
    EXPECT_EQ(port.opens.back(), (SDeviceOpen{name, path}));
}

TEST_F(UsbPortTest, IsConnectedAsksTheDeviceAndAFailureClosesIt)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"connected")));
    port.SetDeviceIdReply("MDL:TRV-61KZ;");
    EXPECT_TRUE(port.IsConnected());
    EXPECT_TRUE(port.IsDeviceOpen());

    port.SetDeviceIdReply(std::nullopt);
    EXPECT_FALSE(port.IsConnected());
    EXPECT_FALSE(port.IsDeviceOpen());
    EXPECT_EQ(port.closes.size(), 1u);

    // Closed now: nothing more is asked and nothing more is closed.
    EXPECT_FALSE(port.IsConnected());
    // One query was answered and one failed. The third call to IsConnected returned false without
    // sending a query.
    EXPECT_EQ(port.deviceIdQueries.size(), 2u);
    EXPECT_EQ(port.closes.size(), 1u);
}

// Here answers says whether the device replies to the ID query and reopens whether a new open
// would succeed. The count in opens includes the first one made by OpenAs, and failed attempts
// count too: SilentAndGone has 2, the first open and the refused reopening.
struct SEnsureCase {
    const char* name;
    bool answers;
    bool reopens;
    bool connected;
    std::size_t opens;
};

class EnsureConnectedTest : public UsbPortTest, public testing::WithParamInterface<SEnsureCase> {};

TEST_P(EnsureConnectedTest, ReopensOnlyWhenTheDeviceDoesNotAnswer)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"ensure")));
    port.SetDeviceIdReply(GetParam().answers ? std::optional<std::string>("MDL:TRV-61KZ;") : std::nullopt);
    // Set after OpenAs, so that it affects only a reopening. In the Answers row a reopening would
    // fail, so a needless one would show in the result as well as in the count.
    port.SetOpenFails(!GetParam().reopens);

    EXPECT_EQ(port.EnsureConnected(), GetParam().connected);
    EXPECT_EQ(port.opens.size(), GetParam().opens);
    // A reopening uses the kept path and does not look the name up again.
    EXPECT_EQ(port.lookups.size(), 1u);
    EXPECT_EQ(port.IsDeviceOpen(), GetParam().connected);
}

INSTANTIATE_TEST_SUITE_P(Devices, EnsureConnectedTest,
    testing::Values(SEnsureCase{"Answers", true, false, true, 1},
                    SEnsureCase{"SilentAndBack", false, true, true, 2},
                    SEnsureCase{"SilentAndGone", false, false, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Vendor requests ----

struct SVendorWriteCase {
    const char* name;
    std::uint16_t code;
    // Signed and wider than 16 bits on purpose, so that rows can pass negative and oversized
    // lengths.
    int length;
    // False means that the port refuses the length itself and the device receives nothing.
    bool issued;
    int sentDataLength;  // data bytes in the block when issued
};

class VendorWriteTest : public UsbPortTest, public testing::WithParamInterface<SVendorWriteCase> {};

TEST_P(VendorWriteTest, BlockIsRequestOneCodeHighByteFirstZeroThenTheData)
{
    const SVendorWriteCase& c = GetParam();
    ASSERT_TRUE(port.OpenAs(UniqueName(L"write")));
    // Larger than the longest length in the table, 0x10000 + 4, so the pointer and length passed
    // to VendorWrite describe real memory even in the rows that must be refused.
    const Bytes data = Pattern(0x10000 + 16);

    EXPECT_EQ(port.VendorWrite(c.code, data.data(), c.length), c.issued);

    if (!c.issued) {
        EXPECT_THAT(port.setCommands, IsEmpty());
        return;
    }
    ASSERT_EQ(port.setCommands.size(), 1u);
    // For code 0x1234 with four data bytes the block is 1, 0x12, 0x34, 0 and then the data, 8
    // bytes in all. The four leading bytes are added to the length passed on.
    Bytes expected = {1, static_cast<std::uint8_t>(c.code >> 8), static_cast<std::uint8_t>(c.code & 0xFF), 0};
    expected.insert(expected.end(), data.begin(), data.begin() + c.sentDataLength);
    EXPECT_EQ(port.setCommands[0].device, port.Device());
    EXPECT_EQ(port.setCommands[0].length, c.sentDataLength + 4);
    EXPECT_EQ(port.setCommands[0].block, expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, VendorWriteTest,
    testing::Values(SVendorWriteCase{"NoData", 631, 0, true, 0},
                    SVendorWriteCase{"FourBytes", 0x1234, 4, true, 4},
                    SVendorWriteCase{"HighCode", 0xFFFE, 1, true, 1},
                    SVendorWriteCase{"Largest", 639, kMaxVendorWriteLength, true, kMaxVendorWriteLength},
                    SVendorWriteCase{"OneTooMany", 639, kMaxVendorWriteLength + 1, false, 0},
                    SVendorWriteCase{"FarTooMany", 639, 5000, false, 0},
                    SVendorWriteCase{"Negative", 639, -1, false, 0},
                    // Not cut to its low 16 bits and sent in part.
                    SVendorWriteCase{"Beyond16Bits", 707, 0x10000 + 4, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPortTest, VendorWriteReportsTheDevicesAnswer)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"write refused")));
    // The request is issued and the device turns it down. The single record shows that the port
    // passes the refusal on and does not try again.
    port.SetVendorSetResult(false);
    const std::uint8_t data[2] = {1, 2};
    EXPECT_FALSE(port.VendorWrite(631, data, 2));
    EXPECT_EQ(port.setCommands.size(), 1u);
}

// One read case. An empty optional in reply makes the request fail, which VendorRead reports as
// -1. The value in askedLength differs from length where fewer than three bytes are wanted.
struct SVendorReadCase {
    const char* name;
    int length;
    std::optional<Bytes> reply;
    int result;
    std::uint16_t askedLength;  // the reply length the command asks the device for
    Bytes buffer;               // the first bytes of the caller's buffer afterwards
};

class VendorReadTest : public UsbPortTest, public testing::WithParamInterface<SVendorReadCase> {};

// Occurs in none of the replies, so a byte that still has this value was not written.
constexpr std::uint8_t kUntouched = 0xEE;

TEST_P(VendorReadTest, AsksWithRequestOneAndTheCodeAndKeepsWhatWasAskedFor)
{
    const SVendorReadCase& c = GetParam();
    ASSERT_TRUE(port.OpenAs(UniqueName(L"read")));
    port.SetVendorGetReply(c.reply);
    // Just 16 bytes, although one row passes a length of 0x10002. The length has to be cut to its
    // low 16 bits, here 2, before anything is copied.
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kUntouched);

    EXPECT_EQ(port.VendorRead(0x0102, buffer, c.length), c.result);

    ASSERT_EQ(port.getCommands.size(), 1u);
    EXPECT_EQ(port.getCommands[0].device, port.Device());
    // A read block has three bytes, the request and the two code bytes. It lacks the zero that
    // follows the code in a write block.
    EXPECT_EQ(port.getCommands[0].block, (Bytes{1, 0x01, 0x02}));
    EXPECT_EQ(port.getCommands[0].length, c.askedLength);
    // Compares as many bytes as the row lists. Where a row ends with kUntouched, that byte proves
    // that the copy stopped at the result length.
    EXPECT_EQ(Bytes(buffer, buffer + c.buffer.size()), c.buffer);
}

const Bytes kStatusReply = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

// Lengths 0, 1 and 2 are asked for as 3 bytes, and the surplus is dropped: for length 2 the device
// is asked for 3, while the caller gets 2 bytes and the result 2. From 3 upwards the length goes
// out unchanged.
INSTANTIATE_TEST_SUITE_P(Lengths, VendorReadTest,
    testing::Values(
        SVendorReadCase{"Status", 8, kStatusReply, 8, 8, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, kUntouched}},
        SVendorReadCase{"ShortReply", 8, Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, 5, 8, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, kUntouched}},
        SVendorReadCase{"Three", 3, kStatusReply, 3, 3, {0xA1, 0xA2, 0xA3, kUntouched}},
        SVendorReadCase{"Two", 2, kStatusReply, 2, 3, {0xA1, 0xA2, kUntouched}},
        SVendorReadCase{"One", 1, kStatusReply, 1, 3, {0xA1, kUntouched}},
        SVendorReadCase{"Zero", 0, kStatusReply, 0, 3, {kUntouched}},
        SVendorReadCase{"OneFails", 1, std::nullopt, -1, 3, {kUntouched}},
        SVendorReadCase{"TwoFails", 2, std::nullopt, -1, 3, {kUntouched}},
        SVendorReadCase{"StatusFails", 8, std::nullopt, -1, 8, {}},
        // The driver takes the low 16 bits of the length.
        SVendorReadCase{"Beyond16Bits", 0x10000 + 2, kStatusReply, 2, 3, {0xA1, 0xA2, kUntouched}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPortTest, NegativeReadLengthIsRefusedUnasked)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"negative read")));
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(port.VendorRead(1, buffer, -1), -1);
    EXPECT_THAT(port.getCommands, IsEmpty());
}

TEST_F(UsbPortTest, ShortReadGoesThroughTheVendorGetHookAgainForThreeBytes)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"short read")));
    port.SetVendorGetReply(kStatusReply);
    // A single byte is all the caller offers, so the three-byte reply cannot go straight into it
    // and has to pass through other storage.
    std::uint8_t byte = 0;

    EXPECT_EQ(port.VendorRead(707, &byte, 1), 1);
    // The hook is entered with the caller's length and then again with 3. An override of the hook
    // therefore sees both calls, although a short read sends one command to the device.
    EXPECT_THAT(port.vendorGetCalls, ElementsAre(SVendorHookCall{1, 707, 0, 1}, SVendorHookCall{1, 707, 0, 3}));
}

TEST_F(UsbPortTest, VendorHooksPutRequestAndValueIntoTheBlockAndLeaveTheIndexOut)
{
    ASSERT_TRUE(port.OpenAs(UniqueName(L"hooks")));
    port.SetVendorGetReply(kStatusReply);
    std::uint8_t buffer[4] = {};
    const std::uint8_t data[2] = {0x55, 0x66};

    // The third argument, 9 here and 0x5555 in the next call, must not turn up in either recorded
    // block.
    EXPECT_EQ(port.CallVendorGet(7, 0xABCD, 9, buffer, 4), 4);
    EXPECT_TRUE(port.CallVendorSet(0x42, 0x0102, 0x5555, data, 2));

    ASSERT_EQ(port.getCommands.size(), 1u);
    EXPECT_EQ(port.getCommands[0].block, (Bytes{7, 0xAB, 0xCD}));
    ASSERT_EQ(port.setCommands.size(), 1u);
    EXPECT_EQ(port.setCommands[0].block, (Bytes{0x42, 0x01, 0x02, 0, 0x55, 0x66}));
}

// A way of losing the device, run on a port that is already open.
struct SClosedPortCase {
    const char* name;
    std::function<void(CFakeUSBPort&)> close;
};

class ClosedPortTest : public UsbPortTest, public testing::WithParamInterface<SClosedPortCase> {};

TEST_P(ClosedPortTest, VendorRequestsFailWithoutReachingTheDevice)
{
    // With a reply ready, a read that reached the device would succeed, so the -1 below can only
    // come from the port being closed.
    port.SetVendorGetReply(kStatusReply);
    // Needed by the Unplugged row, where IsConnected closes the device because its ID query fails.
    port.SetDeviceIdReply(std::nullopt);
    ASSERT_TRUE(port.OpenAs(UniqueName(L"closed")));
    GetParam().close(port);
    ASSERT_FALSE(port.IsDeviceOpen());
    std::uint8_t buffer[8] = {};

    EXPECT_FALSE(port.VendorWrite(631, buffer, 4));
    // The same write without data is accepted on an open port, so the refusal is due to the
    // missing device and not to the null pointer.
    EXPECT_FALSE(port.VendorWrite(631, nullptr, 0));
    EXPECT_EQ(port.VendorRead(1, buffer, 8), -1);
    EXPECT_EQ(port.VendorRead(1, buffer, 1), -1);
    EXPECT_THAT(port.getCommands, IsEmpty());
    EXPECT_THAT(port.setCommands, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosedPortTest,
    testing::Values(SClosedPortCase{"Closed", [](CFakeUSBPort& p) { p.Close(); }},
                    SClosedPortCase{"Unplugged", [](CFakeUSBPort& p) { p.IsConnected(); }},
                    SClosedPortCase{"NameChangedAndNotFound", [](CFakeUSBPort& p) {
                        // Both steps are needed: the new name leaves the old device open, and it
                        // is Open that closes it before failing to find the new one.
                        p.SetDeviceName(L"TRV-61KZ nowhere");
                        p.Open();
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Listing and the lock before any open ----

TEST_F(UsbPortTest, ListedDevicesAreReachableByIndexAndNothingOutsideTheList)
{
    EXPECT_EQ(port.GetListedDevice(0), nullptr);

    // With two entries the valid indexes are 0 and 1. Both neighbours, -1 and 2, give null, as
    // index 0 did while the list was empty.
    port.SetListedDevices({L"TRV-61KZ", L"TRV-61KZ (Copy 1)"});
    EXPECT_EQ(port.GetListedDevice(-1), nullptr);
    EXPECT_STREQ(port.GetListedDevice(0), L"TRV-61KZ");
    EXPECT_STREQ(port.GetListedDevice(1), L"TRV-61KZ (Copy 1)");
    EXPECT_EQ(port.GetListedDevice(2), nullptr);
}

TEST_F(UsbPortTest, PortNeverOpenedHasNoLockToTake)
{
    EXPECT_FALSE(port.Lock(0));
    // Unlocking without a lock must leave the level at zero and not count below it.
    port.Unlock();
    EXPECT_EQ(port.LockLevel(), 0u);

    // A failed lookup does not create the lock either, so locking still fails after an attempt to
    // open.
    port.SetDeviceName(UniqueName(L"never found"));
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Lock(0));
    EXPECT_FALSE(port.HasAccessLock());
}

} // namespace
