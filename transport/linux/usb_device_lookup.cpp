#include "transport/linux/usb_device_lookup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "trace/trace_log.h"
#include "transport/usb_device_path.h"
#include "transport/print_queue.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsbScheme = "usb://";
constexpr const char* kPrinterInterfaceClass = "07";
// What the udev rule matches in the device's string descriptors.
constexpr std::string_view kMachineManufacturer = "KOVALTA";
constexpr std::string_view kMachineProduct = "TRV-61KZ";

// The -1 for anything but a hex digit lets PercentDecode test both characters before it computes a
// byte from them.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character exists here, so the second search succeeds too: for "  AB " first is
    // 2, the last is 3, and the length is 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A '%' not followed by two hex digits is kept as it stands.
std::string PercentDecode(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound keeps both digits inside the text: in "%41" i + 2 is 2 of 3 characters and
        // gives 'A', while a trailing "%4" falls through and is copied.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The value of the first query parameter of that key; empty when there is none.
std::string QueryValue(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view parameter = query.substr(0, end);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && parameter.substr(0, equals) == key) {
            return PercentDecode(parameter.substr(equals + 1));
        }
        // Drops the parameter with its '&'. The last one has no '&', so end + 1 would pass the end
        // of the view, which remove_prefix does not allow; the min empties the view and ends the
        // loop.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return {};
}

// A sysfs attribute's first line; nullopt when the device has no such attribute.
std::optional<std::string> ReadAttribute(const fs::path& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    return line;
}

bool TextsEqualIgnoringCase(const std::string& a, const std::string& b)
{
    return EqualsIgnoringCase(Utf8ToWide(a), Utf8ToWide(b));
}

// The value of the first of the keys that the device ID carries, keys compared without regard to
// case and surrounding blanks; empty when it carries none of them.
std::string DeviceIdField(std::string_view deviceId, std::initializer_list<std::string_view> keys)
{
    while (!deviceId.empty()) {
        const std::size_t end = std::min(deviceId.find(';'), deviceId.size());
        const std::string_view field = deviceId.substr(0, end);
        const std::size_t colon = field.find(':');
        if (colon != std::string_view::npos) {
            const std::string key(Trimmed(field.substr(0, colon)));
            // The order of the fields in the device ID decides, not the order of the keys: the
            // first field that matches any key wins, even when its value is empty.
            for (std::string_view wanted : keys) {
                if (TextsEqualIgnoringCase(key, std::string(wanted))) {
                    return std::string(Trimmed(field.substr(colon + 1)));
                }
            }
        }
        deviceId.remove_prefix(std::min(end + 1, deviceId.size()));
    }
    return {};
}

// The devices' directories (their interfaces, named with a ':', left out), sorted so that the
// first match does not depend on the order the kernel lists them in.
std::vector<fs::path> UsbDeviceDirectories(const std::string& sysfsRoot)
{
    std::vector<fs::path> devices;
    std::error_code error;
    const fs::path directory = fs::path(sysfsRoot) / "bus/usb/devices";
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        if (entry.path().filename().string().find(':') == std::string::npos) {
            devices.push_back(entry.path());
        }
    }
    // When the directory cannot be opened the iterator starts at its end, so the loop does nothing
    // and the caller gets an empty list; the trace is the only sign of the error.
    if (error && IsTraced(TraceDomain::kUsb)) {
        TraceSystemNote(TraceDomain::kUsb, "list " + directory.string(), error.message());
    }
    // The order is that of text, not of numbers: "1-10" comes before "1-2".
    std::sort(devices.begin(), devices.end());
    return devices;
}

bool HasPrinterInterface(const fs::path& device)
{
    // Interfaces of device "1-2" are named like "1-2:1.0". With the ':' in the prefix, a device
    // behind it such as "1-2.3" is not taken for one of its interfaces.
    const std::string prefix = device.filename().string() + ":";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(device, error)) {
        if (entry.path().filename().string().starts_with(prefix)
            && ReadAttribute(entry.path() / "bInterfaceClass") == kPrinterInterfaceClass) {
            return true;
        }
    }
    return false;
}

bool MatchesUri(const SUsbDevice& device, const SUsbDeviceUri& uri)
{
    if (!uri.serial.empty()) {
        // Serials are compared exactly, case included, and a serial that differs is final: make
        // and model are not tried after it.
        return device.identity.serial == uri.serial;
    }
    return TextsEqualIgnoringCase(device.identity.make, uri.make)
        && TextsEqualIgnoringCase(device.identity.model, uri.model);
}

// A bus or device number as the kernel writes it: decimal, 1 to 999, nothing else.
std::optional<int> ReadNumber(const fs::path& path)
{
    const std::optional<std::string> text = ReadAttribute(path);
    int value = 0;
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The end check refuses trailing text such as "12x", and the error check a number too large
    // for int. The upper limit keeps each number within the three digits of the node's name.
    if (error != std::errc() || end != text->data() + text->size() || value < 1 || value > 999) {
        return std::nullopt;
    }
    return value;
}

// Empty when sysfs gives no plain bus and device number.
std::string UsbfsNode(const fs::path& device)
{
    const std::optional<int> bus = ReadNumber(device / "busnum");
    const std::optional<int> number = ReadNumber(device / "devnum");
    if (!bus || !number) {
        return {};
    }
    char node[32];
    // Bus 1 and device 12 give "/dev/bus/usb/001/012". With ReadNumber's range the text is 20
    // characters, so it fits the buffer with its terminator.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", *bus, *number);
    return node;
}

SUsbDevice ReadUsbDevice(const fs::path& device)
{
    // The values go in by position, so this order must follow the members of SUsbDevice and
    // SUsbDeviceUri; swapping two strings there would still compile.
    return {{ReadAttribute(device / "manufacturer").value_or(""), ReadAttribute(device / "product").value_or(""),
             ReadAttribute(device / "serial").value_or("")},
            UsbfsNode(device),
            HasPrinterInterface(device)};
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
        || c == '~';
}

std::string PercentEncode(const std::string& text)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // As a signed char, a byte above 0x7F would be negative and its shift would give a
        // negative index. As unsigned, 0xC3 splits into 12 and 3 and is written "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
        }
    }
    return encoded;
}

} // namespace

std::optional<SUsbDeviceUri> ParseUsbDeviceUri(const std::string& uri)
{
    if (!uri.starts_with(kUsbScheme)) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(uri).substr(kUsbScheme.size());
    const std::size_t query = std::min(rest.find('?'), rest.size());
    const std::string_view location = rest.substr(0, query);
    const std::size_t slash = location.find('/');
    // Refuses an empty make or an empty model. Only the first '/' separates them, so a later one
    // stays in the model.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == location.size()) {
        return std::nullopt;
    }
    SUsbDeviceUri parts;
    // Decoding comes after the splitting, so an encoded "%2F" or "%3F" in a name becomes a '/' or
    // '?' of that name and not a separator.
    parts.make = PercentDecode(location.substr(0, slash));
    parts.model = PercentDecode(location.substr(slash + 1));
    parts.serial = QueryValue(rest.substr(std::min(query + 1, rest.size())), "serial");
    return parts;
}

std::string MakeUsbDeviceUri(const SUsbDeviceUri& parts)
{
    std::string uri = std::string(kUsbScheme) + PercentEncode(parts.make) + "/" + PercentEncode(parts.model);
    if (!parts.serial.empty()) {
        uri += "?serial=" + PercentEncode(parts.serial);
    }
    return uri;
}

std::vector<SUsbDevice> ListUsbDevices(const std::string& sysfsRoot)
{
    std::vector<SUsbDevice> devices;
    for (const fs::path& directory : UsbDeviceDirectories(sysfsRoot)) {
        devices.push_back(ReadUsbDevice(directory));
    }
    return devices;
}

bool IsUsbMachine(const SUsbDevice& device)
{
    return device.identity.make == kMachineManufacturer && device.identity.model.find(kMachineProduct) != std::string::npos;
}

const SUsbDevice* FindDeviceOfUri(const std::vector<SUsbDevice>& devices, const SUsbDeviceUri& uri)
{
    const auto device = std::find_if(devices.begin(), devices.end(), [&uri](const SUsbDevice& candidate) {
        return candidate.hasPrinterInterface && MatchesUri(candidate, uri);
    });
    // The pointer goes into the caller's vector and is valid only as long as that vector lives and
    // is not changed.
    return device != devices.end() ? &*device : nullptr;
}

bool FindUsbDeviceNode(const std::string& deviceUri, std::string& nodePath, const std::string& sysfsRoot)
{
    const std::optional<SUsbDeviceUri> uri = ParseUsbDeviceUri(deviceUri);
    if (!uri) {
        return false;
    }
    const std::vector<SUsbDevice> devices = ListUsbDevices(sysfsRoot);
    const SUsbDevice* device = FindDeviceOfUri(devices, *uri);
    // A matching device without a usable bus or device number counts as not found. nodePath is
    // written only on success.
    if (!device || device->nodePath.empty()) {
        return false;
    }
    nodePath = device->nodePath;
    return true;
}

bool DeviceIdNamesDevice(const std::string& deviceId, const SUsbDeviceUri& uri)
{
    const std::string serial = DeviceIdField(deviceId, {"SN", "SERN", "SERIALNUMBER"});
    // One serial alone decides nothing, so if either side lacks it the make and model are
    // compared. ParseUsbDeviceUri gives neither of them empty, so a device ID without those fields
    // does not match a parsed URI.
    if (!serial.empty() && !uri.serial.empty()) {
        return serial == uri.serial;
    }
    return TextsEqualIgnoringCase(DeviceIdField(deviceId, {"MFG", "MANUFACTURER"}), uri.make)
        && TextsEqualIgnoringCase(DeviceIdField(deviceId, {"MDL", "MODEL"}), uri.model);
}

bool LookUpDevicePath(const std::wstring& printerName, std::wstring& path)
{
    const std::optional<SPrinterQueue> queue = FindPrinterQueue(printerName);
    if (!queue || !ParseUsbDeviceUri(queue->deviceUri)) {
        return false;
    }
    // The path handed out is the URI itself, not a node, so it stays valid when the device number
    // changes; FindUsbDeviceNode turns it into a node.
    path = Utf8ToWide(queue->deviceUri);
    return true;
}
