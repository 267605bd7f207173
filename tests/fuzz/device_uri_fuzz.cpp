// CUPS device URIs, as a queue's device-uri hands them over, through what the program makes of
// them:
// - a usb:// URI's make, model and serial: built into a URI again as CUPS's usb backend writes one
//   (MakeUsbDeviceUri), it parses to the same parts;
// - the lookup of its USB device in a device tree holding the machine and another printer: a
//   device is found only by its serial when the URI has one, otherwise only by its make and
//   model (case ignored), and what is found is that device's usbfs node;
// - a socket:// URI's host, which names the LAN port's access lock: the lock file and shared
//   object names built from it stay inside their directories (see object_path_check.h).
//
// Input: the URI, any bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/object_path_check.h"
#include "transport/lan_printer_remote_control_port.h"
#include "transport/linux/network_device_uri.h"
#include "transport/linux/usb_device_lookup.h"

namespace fs = std::filesystem;

namespace {

struct SPluggedDevice {
    const char* name;
    const char* devnum;
    const char* serial;
    const char* manufacturer;
    const char* product;
    const char* node;
};

constexpr SPluggedDevice kMachine{"1-1", "4", "KZ61000001", "KOVALTA", "TRV-61KZ", "/dev/bus/usb/001/004"};
constexpr SPluggedDevice kOtherPrinter{"1-2", "5", "X2000", "Other Maker", "Laser 2", "/dev/bus/usb/001/005"};

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text << "\n";
}

// A device tree as sysfs lays it out, made once and removed at exit.
const std::string& DeviceTree()
{
    static const std::string root = [] {
        const fs::path path = fs::temp_directory_path() / ("trv-fuzz-sysfs-" + std::to_string(getpid()));
        for (const SPluggedDevice& device : {kMachine, kOtherPrinter}) {
            const fs::path directory = path / "bus/usb/devices" / device.name;
            fs::create_directories(directory / (std::string(device.name) + ":1.0"));
            Write(directory / (std::string(device.name) + ":1.0") / "bInterfaceClass", "07");
            Write(directory / "busnum", "1");
            Write(directory / "devnum", device.devnum);
            Write(directory / "serial", device.serial);
            Write(directory / "manufacturer", device.manufacturer);
            Write(directory / "product", device.product);
        }
        return path.string();
    }();
    static const bool removedAtExit = std::atexit([] { fs::remove_all(DeviceTree()); }) == 0;
    (void)removedAtExit;
    return root;
}

bool Names(const SUsbDeviceUri& uri, const SPluggedDevice& device)
{
    if (!uri.serial.empty()) {
        return uri.serial == device.serial;
    }
    return EqualsIgnoringCase(Utf8ToWide(uri.make), Utf8ToWide(device.manufacturer)) &&
           EqualsIgnoringCase(Utf8ToWide(uri.model), Utf8ToWide(device.product));
}

void CheckUsbUri(const std::string& text)
{
    const std::optional<SUsbDeviceUri> uri = ParseUsbDeviceUri(text);
    std::string node;
    const bool found = FindUsbDeviceNode(text, node, DeviceTree());
    if (!uri) {
        FUZZ_CHECK(!found);
        return;
    }
    FUZZ_CHECK(!uri->make.empty() && !uri->model.empty());
    const std::optional<SUsbDeviceUri> again = ParseUsbDeviceUri(MakeUsbDeviceUri(*uri));
    FUZZ_CHECK(again && again->make == uri->make && again->model == uri->model && again->serial == uri->serial);

    // The devices are looked at in the order of their names: the machine first.
    const SPluggedDevice* expected = Names(*uri, kMachine)        ? &kMachine
                                     : Names(*uri, kOtherPrinter) ? &kOtherPrinter
                                                                  : nullptr;
    FUZZ_CHECK(found == (expected != nullptr));
    FUZZ_CHECK(!found || node == expected->node);
}

void CheckNetworkUri(const std::string& text)
{
    std::wstring host;
    if (ParseNetworkDeviceUri(text, host)) {
        FUZZ_CHECK(!host.empty());
        CheckObjectPaths(host);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string uri(reinterpret_cast<const char*>(data), size);
    CheckUsbUri(uri);
    CheckNetworkUri(uri);
    return 0;
}
