// The lookup from a queue's device URI to the machine's usbfs node, against device trees built
// in a temporary directory the way the kernel lays out sysfs.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "transport/linux/usb_device_lookup.h"

namespace fs = std::filesystem;

namespace {

// Class codes in the form sysfs gives them, two hex digits without a prefix.
constexpr const char* kPrinterClass = "07";
constexpr const char* kVendorClass = "ff";

// The numbers are kept as text so that a test can also plug in a device whose bus or device number
// is malformed.
struct SFixtureDevice {
    std::string name;  // as the kernel names it: bus-port.port
    std::string busnum;
    std::string devnum;
    // Without a value no serial file is written at all, as for a device that reports none; that is
    // not the same as an empty file.
    std::optional<std::string> serial;
    std::string manufacturer;
    std::string product;
    // One entry per interface, in order: the index becomes the last number of the interface's
    // directory name.
    std::vector<std::string> interfaceClasses;
};

class UsbDeviceLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's trees.
        m_root = fs::temp_directory_path() / ("trv-sysfs-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        // The device directory exists from the start, so a test that plugs nothing in sees an
        // empty tree and not a missing one.
        fs::create_directories(Devices());
    }

    // Removing a path that is already gone is no error, so a test may delete the tree itself.
    void TearDown() override { fs::remove_all(m_root); }

    fs::path Devices() const { return m_root / "bus/usb/devices"; }

    // Adds the newline that sysfs attributes end with, so the lookup has to strip it before it
    // compares or converts a value.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

    void Plug(const SFixtureDevice& device)
    {
        const fs::path directory = Devices() / device.name;
        fs::create_directories(directory);
        Write(directory / "busnum", device.busnum);
        Write(directory / "devnum", device.devnum);
        if (device.serial) {
            Write(directory / "serial", *device.serial);
        }
        Write(directory / "manufacturer", device.manufacturer);
        Write(directory / "product", device.product);
        for (std::size_t i = 0; i < device.interfaceClasses.size(); ++i) {
            // Interfaces are subdirectories of their device: the second one of 3-1.4 becomes
            // 3-1.4:1.1.
            const fs::path interface = directory / (device.name + ":1." + std::to_string(i));
            fs::create_directories(interface);
            Write(interface / "bInterfaceClass", device.interfaceClasses[i]);
        }
    }

    // Turns the bool and output parameter into one optional, and checks on each miss that the node
    // was left as it was.
    std::optional<std::string> Lookup(const std::string& uri) const
    {
        std::string node = "unchanged";
        if (!FindUsbDeviceNode(uri, node, m_root.string())) {
            EXPECT_EQ(node, "unchanged");
            return std::nullopt;
        }
        return node;
    }

    fs::path m_root;
};

} // namespace

// The URI must be split before it is decoded: TRV-61KZ%2FS is one model with a slash in it, and
// A%26B one serial. A broken escape such as %zz stays as written, serialnumber is not taken for
// serial, and a missing serial gives an empty one. Make and model are both required, and the
// scheme must be in lower case.
TEST(UsbDeviceUriTest, PartsArePercentDecodedAndOnlyWellFormedUsbUrisAccepted)
{
    struct {
        const char* uri;
        bool valid;
        const char* make;
        const char* model;
        const char* serial;
    } cases[] = {
        {"usb://KOVALTA/TRV-61KZ?serial=K61Z0042", true, "KOVALTA", "TRV-61KZ", "K61Z0042"},
        {"usb://KOVALTA/TRV-61KZ?interface=1&serial=A%26B", true, "KOVALTA", "TRV-61KZ", "A&B"},
        {"usb://KOVALTA%20Corp/TRV-61KZ%2FS?serial=7&interface=0", true, "KOVALTA Corp", "TRV-61KZ/S", "7"},
        {"usb://KOVALTA/TRV-61KZ", true, "KOVALTA", "TRV-61KZ", ""},
        {"usb://KOVALTA/TRV-61KZ?serialnumber=9", true, "KOVALTA", "TRV-61KZ", ""},
        {"usb://KOVALTA/100%25?serial=%zz", true, "KOVALTA", "100%", "%zz"},
        {"socket://192.0.2.7:9100", false, "", "", ""},
        {"USB://KOVALTA/TRV-61KZ", false, "", "", ""},
        {"usb://KOVALTA", false, "", "", ""},
        {"usb:///TRV-61KZ", false, "", "", ""},
        {"usb://KOVALTA/?serial=1", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<SUsbDeviceUri> parts = ParseUsbDeviceUri(c.uri);
        // Stops here on a mismatch, because the parts below are read through the optional and it
        // must hold a value.
        ASSERT_EQ(parts.has_value(), c.valid) << c.uri;
        if (c.valid) {
            EXPECT_EQ(parts->make, c.make) << c.uri;
            EXPECT_EQ(parts->model, c.model) << c.uri;
            EXPECT_EQ(parts->serial, c.serial) << c.uri;
        }
    }
}

TEST_F(UsbDeviceLookupTest, TheSerialFindsThePrinterDeviceAndGivesItsUsbfsNode)
{
    Plug({"1-1", "1", "2", "K61Z0042", "KOVALTA", "Keyboard", {kVendorClass}});  // same serial, no printer
    Plug({"1-2", "1", "4", "K61Z0041", "KOVALTA", "TRV-61KZ", {kPrinterClass}});
    // The printer interface is the second one, so the lookup may not stop at the first. Bus 3 and
    // device 17 are padded to three digits each, giving 003/017.
    Plug({"3-1.4", "3", "17", "K61Z0042", "KOVALTA", "TRV-61KZ", {kVendorClass, kPrinterClass}});

    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=K61Z0042&interface=1"), "/dev/bus/usb/003/017");
    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=K61Z0041"), "/dev/bus/usb/001/004");
    // The serial decides: make and model of the URI are not compared when it has one.
    EXPECT_EQ(Lookup("usb://Other/Model?serial=K61Z0041"), "/dev/bus/usb/001/004");
    // A device with this make and model is plugged in, but an unknown serial must not fall back to
    // them; otherwise another machine of the same model would be used.
    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=K61Z0043"), std::nullopt);
    // Serials are compared with regard to case, unlike make and model.
    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=k61z0041"), std::nullopt);
}

TEST_F(UsbDeviceLookupTest, WithoutASerialMakeAndModelDecideWithoutRegardToCase)
{
    // The first two devices each miss one condition, the make here and the printer interface on
    // the next. Only the third meets all of them, and only when case is ignored.
    Plug({"1-3", "1", "5", std::nullopt, "Other", "TRV-61KZ", {kPrinterClass}});
    Plug({"1-4", "1", "6", std::nullopt, "KOVALTA", "TRV-61KZ", {kVendorClass}});
    Plug({"2-1", "2", "3", std::nullopt, "kovalta", "trv-61kz", {kPrinterClass}});

    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ"), "/dev/bus/usb/002/003");
    // A URI with a serial does not settle for a device that reports none, even though make and
    // model fit.
    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=K61Z0042"), std::nullopt);
    // The model must match as a whole; a leading part of it is not enough.
    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61"), std::nullopt);
}

TEST_F(UsbDeviceLookupTest, AnUnpluggedMachineOrAnUnreadableTreeIsNotFound)
{
    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=K61Z0042"), std::nullopt);
    // Now the directory itself is missing. The lookup must report a miss and not let a filesystem
    // exception out.
    fs::remove_all(m_root);
    EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=K61Z0042"), std::nullopt);
}

// The node path is built from what sysfs says, so only plain bus and device numbers may reach it.
TEST_F(UsbDeviceLookupTest, BusAndDeviceNumbersThatAreNoPlainNumbersFindNothing)
{
    // Each row spoils just one of the two numbers: path characters, zero, more than three digits,
    // nothing, a sign, a leading space. A lenient conversion would read "4/../../x" or " 4" as 4
    // and accept it.
    const struct {
        const char* busnum;
        const char* devnum;
    } cases[] = {{"../../etc", "4"}, {"1", "4/../../x"}, {"0", "4"}, {"1", "1000"}, {"", "4"}, {"1", "-4"}, {"1", " 4"}};
    for (const auto& c : cases) {
        // Clears the device of the previous row; Plug creates the directories again.
        fs::remove_all(Devices());
        Plug({"1-2", c.busnum, c.devnum, "K61Z0042", "KOVALTA", "TRV-61KZ", {kPrinterClass}});
        // Serial and interface class do fit, so only the numbers can be the reason for a miss.
        EXPECT_EQ(Lookup("usb://KOVALTA/TRV-61KZ?serial=K61Z0042"), std::nullopt) << c.busnum << " " << c.devnum;
    }
}

// Fields are found under short and long keys, and blanks around a value are ignored. If both sides
// have a serial, a different one rules the device out even with equal make and model. Serials are
// compared with regard to case, make and model without. The lower-case SERN row shows that this
// key counts as a serial: were it ignored, make and model would match.
TEST(UsbDeviceIdentityTest, TheDeviceIdMustNameTheDeviceOfTheUri)
{
    const SUsbDeviceUri withSerial{"KOVALTA", "TRV-61KZ", "K61Z0042"};
    const SUsbDeviceUri withoutSerial{"KOVALTA", "TRV-61KZ", ""};
    struct {
        const char* id;
        // Refers to one of the two URIs above, which outlive the table.
        const SUsbDeviceUri& uri;
        bool names;
    } cases[] = {
        {"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:K61Z0042;", withSerial, true},
        {"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:K61Z0099;", withSerial, false},
        {"MANUFACTURER:kovalta; MODEL: trv-61kz ;SERIALNUMBER:K61Z0042", withSerial, true},
        {"MFG:KOVALTA;MDL:TRV-61KZ;SERN:k61z0042;", withSerial, false},
        // Without a serial on one side, make and model decide.
        {"MFG:KOVALTA;MDL:TRV-61KZ;", withSerial, true},
        {"MFG:KOVALTA;MDL:TRV-61KZ;SN:K61Z0099;", withoutSerial, true},
        {"MFG:KOVALTA;MDL:TRV-62KZ;", withSerial, false},
        {"MFG:Other;MDL:TRV-61KZ;", withoutSerial, false},
        {"MDL:TRV-61KZ;SN:;", withoutSerial, false},
        {"", withSerial, false},
        {"garbage without fields", withoutSerial, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceIdNamesDevice(c.id, c.uri), c.names) << c.id;
    }
}

// What CUPS's usb backend would name the device, read back as the parts it was made of.
TEST(UsbDeviceUriTest, AMadeUriIsParsedBackIntoItsParts)
{
    // The second row holds the characters that structure a URI. Left unescaped, the ? would start
    // the options early and the & would cut the serial short. The last row does the same for bytes
    // outside ASCII.
    const SUsbDeviceUri cases[] = {
        {"KOVALTA", "TRV-61KZ", "K61Z0042"},
        {"KOVALTA Corp", "TRV-61KZ/S?x", "A&B=C%D#E"},
        {"KOVALTA", "TRV-61KZ", ""},
        {"コヴァルタ", "TRV-61KZ ü", "~._-"},
    };
    for (const SUsbDeviceUri& parts : cases) {
        const std::string uri = MakeUsbDeviceUri(parts);
        const std::optional<SUsbDeviceUri> parsed = ParseUsbDeviceUri(uri);
        ASSERT_TRUE(parsed.has_value()) << uri;
        EXPECT_EQ(parsed->make, parts.make) << uri;
        EXPECT_EQ(parsed->model, parts.model) << uri;
        EXPECT_EQ(parsed->serial, parts.serial) << uri;
    }
    // The round trip would also pass if both functions shared the same mistake, so the text is
    // pinned as well: a space becomes %20, and without a serial there is no option part.
    EXPECT_EQ(MakeUsbDeviceUri({"KOVALTA", "TRV-61KZ", "K61Z0042"}), "usb://KOVALTA/TRV-61KZ?serial=K61Z0042");
    EXPECT_EQ(MakeUsbDeviceUri({"KOVALTA Corp", "TRV 61", ""}), "usb://KOVALTA%20Corp/TRV%2061");
}

// Here the identity decides, not the interface class: a device with only a vendor interface counts
// as a machine, and so does the model with "rev. B" after it. Case matters, so "kovalta" is left
// out, although the lookup by URI would accept it.
TEST_F(UsbDeviceLookupTest, TheMachinesAreTheDevicesTheUdevRuleMatches)
{
    Plug({"1-1", "1", "2", "K61Z0041", "KOVALTA", "TRV-61KZ", {kPrinterClass}});
    Plug({"1-2", "1", "3", std::nullopt, "KOVALTA", "Keyboard", {kVendorClass}});
    Plug({"1-3", "1", "4", "K61Z0042", "KOVALTA", "TRV-61KZ rev. B", {kVendorClass}});
    Plug({"2-1", "2", "5", "K61Z0043", "kovalta", "TRV-61KZ", {kPrinterClass}});
    // The bus number is no number, so no node path can be built. The device is still listed, with
    // an empty path, which explains the two spaces in its expected line.
    Plug({"2-2", "x", "6", "K61Z0044", "KOVALTA", "TRV-61KZ", {kVendorClass, kPrinterClass}});

    const std::vector<SUsbDevice> devices = ListUsbDevices(m_root.string());
    // The listing itself does not filter: the keyboard and the device without a node path are
    // among the five.
    ASSERT_EQ(devices.size(), 5u);
    std::vector<std::string> machines;
    for (const SUsbDevice& device : devices) {
        if (IsUsbMachine(device)) {
            machines.push_back(device.identity.serial + " " + device.nodePath + " " +
                               (device.hasPrinterInterface ? "printer" : "no printer"));
        }
    }
    // The comparison includes the order, so the devices must come out by their kernel names,
    // whatever order the directory is read in.
    EXPECT_EQ(machines, (std::vector<std::string>{"K61Z0041 /dev/bus/usb/001/002 printer",
                                                  "K61Z0042 /dev/bus/usb/001/004 no printer",
                                                  "K61Z0044  printer"}));
}
