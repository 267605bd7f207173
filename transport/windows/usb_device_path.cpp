// The device interface path of a printer queue's USB machine, found by following the queue's port
// through the registry's device tree.
#include "transport/usb_device_path.h"

#include "platform/win32/windows_api.h"

#include <cwchar>
#include <functional>
#include <initguid.h>
#include <optional>
#include <usbiodef.h>

#include "platform/text.h"
#include "transport/print_queue.h"
#include "transport/windows/registry_key.h"

namespace {

// Paths below HKEY_LOCAL_MACHINE. Under the two Enum keys ForEachInstance expects two levels,
// model and then instance; under DeviceClasses ForEachInterface expects a class and then its
// interfaces.
constexpr const wchar_t* kPrinterDevicesKey = L"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT";
constexpr const wchar_t* kUsbDevicesKey = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr const wchar_t* kDeviceClassesKey = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
// The same two trees as the Windows 95 family keeps them; LookUpDevicePath chooses between the
// families by the platform id.
constexpr const wchar_t* kOlderPrinterDevicesKey = L"Enum\\USBPRINT";
constexpr const wchar_t* kOlderUsbDevicesKey = L"Enum\\USB";

// "VID_xxxx&PID_xxxx" and the "\DosDevices\" before an older system's symbolic name.
constexpr std::size_t kVidPidLength = 17;
// Ten letters and the two backslashes around them.
constexpr std::size_t kDosDevicesLength = 12;

// What ties a queue to its printer device: the driver is compared with the device's description,
// the port is looked for in the instance key's name.
struct SQueuePort {
    std::wstring driver;
    std::wstring port;
};

// The USB device that is the printer's parent.
struct SUsbDevice {
    // The first two are the names of the model key and the instance key the device was found
    // under. The class is a GUID in braces when it comes from a symbolic name that has one, or
    // from UsbDeviceInterfaceClass.
    std::wstring vidPid;
    std::wstring serial;
    std::wstring interfaceClass;
};

// Case counts here, so FindInterfacePath brings both sides to upper case first.
bool Contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// Works on its own copy, in place and by length, so the caller's text keeps its case.
std::wstring UpperCase(std::wstring text)
{
    if (!text.empty()) {
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

// The text from position on; empty past its end.
std::wstring TextFrom(const std::wstring& text, std::size_t position)
{
    return position < text.size() ? text.substr(position) : std::wstring();
}

// From a visitor kNotFound means go on with the next key; from a whole walk it means that no key
// matched. kFound and kFailed both end the walk at once.
enum class Search { kFound, kNotFound, kFailed };

// Calls visit with each subkey's name in the registry's order until it reports a match (kFound)
// or the walk's failure (kFailed).
Search ForEachSubKey(const CRegistryKey& key, const std::function<Search(const std::wstring&)>& visit)
{
    std::wstring name;
    for (DWORD index = 0;; ++index) {
        switch (key.SubKeyName(index, name)) {
        case SubKeyRead::kEnd:
            return Search::kNotFound;
        // A name that cannot be read ends the walk instead of being skipped, so the keys after it
        // are not visited.
        case SubKeyRead::kFailed:
            return Search::kFailed;
        case SubKeyRead::kFound:
            break;
        }
        const Search result = visit(name);
        if (result != Search::kNotFound) {
            return result;
        }
    }
}

// Calls visit with each instance key (opened) and its name, below each model key of root.
Search ForEachInstance(HKEY root, const wchar_t* path,
                       const std::function<Search(const CRegistryKey&, const std::wstring&, const std::wstring&)>& visit)
{
    // The keys live on the stack of the walk, so a visitor may use the instance key only during
    // its call and has to copy out what it wants to keep.
    CRegistryKey devices;
    if (!devices.Open(root, path)) {
        return Search::kFailed;
    }
    return ForEachSubKey(devices, [&](const std::wstring& modelName) {
        CRegistryKey model;
        if (!model.Open(devices, modelName)) {
            return Search::kFailed;
        }
        // The inner result is handed on as it is: kNotFound moves the outer walk to the next
        // model, while kFound or kFailed stops both levels.
        return ForEachSubKey(model, [&](const std::wstring& instanceName) {
            CRegistryKey instance;
            if (!instance.Open(model, instanceName)) {
                return Search::kFailed;
            }
            return visit(instance, modelName, instanceName);
        });
    });
}

// The name of the first printer device instance on the queue's port whose description is the
// queue's driver.
bool FindPrinterInstance(const wchar_t* path, RegistryText storage, const SQueuePort& queue, std::wstring& found)
{
    return ForEachInstance(HKEY_LOCAL_MACHINE, path,
                           [&](const CRegistryKey& instance, const std::wstring&, const std::wstring& name) {
                               std::wstring description;
                               // The name is tested first, so the description is read only for
                               // instances on the queue's port. One whose description cannot be
                               // read is passed over and does not end the walk.
                               if (!Contains(name, queue.port) ||
                                   !instance.ReadShortText(L"DeviceDesc", storage, description) ||
                                   !EqualsIgnoringCase(description, queue.driver)) {
                                   return Search::kNotFound;
                               }
                               found = name;
                               return Search::kFound;
                           }) == Search::kFound;
}

// When this fails, LastQueueCause holds the reason, set by FindPrinterQueue. The registry steps
// that follow record no cause of their own.
bool ReadQueuePort(const std::wstring& printerName, SQueuePort& queue)
{
    const std::optional<SPrinterQueue> found = FindPrinterQueue(printerName);
    if (!found) {
        return false;
    }
    // A queue without a driver name gets an empty driver, which then matches only an empty
    // description.
    queue = {found->makeAndModel.value_or(L""), Utf8ToWide(found->deviceUri)};
    return true;
}

// Takes the text from the first brace on: "abc#{1234}" gives "{1234}". Without a brace the whole
// name is returned.
std::wstring InterfaceClassOf(const std::wstring& symbolicName)
{
    const std::size_t brace = symbolicName.find(L'{');
    return brace == std::wstring::npos ? symbolicName : symbolicName.substr(brace);
}

std::wstring UsbDeviceInterfaceClass()
{
    // The header defines this GUID here, rather than just declaring it, because initguid.h is
    // included before usbiodef.h; that order has to stay.
    const GUID& guid = GUID_DEVINTERFACE_USB_DEVICE;
    // The text takes 38 characters, 32 digits with 4 hyphens and 2 braces, and its terminator. The
    // hex digits come out in lower case, which does no harm because the class is compared without
    // regard to case.
    wchar_t text[40];
    std::swprintf(text, std::size(text), L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// The USB device whose child instances carry the prefix.
bool FindParentDevice(const std::wstring& prefix, SUsbDevice& device)
{
    bool opened = false;
    ForEachInstance(HKEY_LOCAL_MACHINE, kUsbDevicesKey,
                    [&](const CRegistryKey& instance, const std::wstring& vidPid, const std::wstring& serial) {
                        std::wstring parentIdPrefix;
                        // A device without this value leaves the text empty, which is unequal to
                        // any prefix that is not empty.
                        instance.ReadShortText(L"ParentIdPrefix", RegistryText::kWide, parentIdPrefix);
                        if (!EqualsIgnoringCase(parentIdPrefix, prefix)) {
                            return Search::kNotFound;
                        }
                        CRegistryKey parameters;
                        // The prefix has already matched, so a missing parameters key ends the
                        // search; no other device is tried.
                        if (!parameters.Open(instance, L"Device Parameters")) {
                            return Search::kFailed;
                        }
                        std::wstring symbolicName;
                        // The class in the device's own symbolic name comes first; the general USB
                        // device class stands in when that value cannot be read.
                        device = {vidPid, serial,
                                  parameters.ReadShortText(L"SymbolicName", RegistryText::kWide, symbolicName)
                                      ? InterfaceClassOf(symbolicName)
                                      : UsbDeviceInterfaceClass()};
                        opened = true;
                        return Search::kFound;
                    });
    return opened;
}

// Calls visit with each interface key (by name) of the class whose key name equals the class.
Search ForEachInterface(const std::wstring& interfaceClass,
                        const std::function<Search(const CRegistryKey&, const std::wstring&)>& visit)
{
    CRegistryKey classes;
    if (!classes.Open(HKEY_LOCAL_MACHINE, kDeviceClassesKey)) {
        return Search::kFailed;
    }
    return ForEachSubKey(classes, [&](const std::wstring& className) {
        if (!EqualsIgnoringCase(className, interfaceClass)) {
            return Search::kNotFound;
        }
        CRegistryKey interfaces;
        if (!interfaces.Open(classes, className)) {
            return Search::kFailed;
        }
        // The class key is the only one of that name: what its walk finds is the result.
        const Search result = ForEachSubKey(interfaces, [&](const std::wstring& name) { return visit(interfaces, name); });
        // Turning kNotFound into kFailed stops the outer walk, which would otherwise go on through
        // the remaining classes.
        return result == Search::kNotFound ? Search::kFailed : result;
    });
}

// The interface's symbolic link, read from its "#" subkey; nullopt when a key does not open.
std::optional<bool> ReadSymbolicLink(const CRegistryKey& interfaces, const std::wstring& name, RegistryText storage,
                                     std::wstring& link)
{
    CRegistryKey interfaceKey;
    CRegistryKey reference;
    if (!interfaceKey.Open(interfaces, name) || !reference.Open(interfaceKey, L"#")) {
        return std::nullopt;
    }
    // False here means that the keys opened but the value could not be read. The callers treat
    // that differently from nullopt: FindInterfacePath builds the path from the name,
    // FindOlderInterfacePath goes on to the next interface.
    return reference.ReadShortText(L"SymbolicLink", storage, link);
}

// The path an interface key's name stands for: ##?#USB#... is \\?\USB#...
std::wstring PathOfInterfaceName(std::wstring name)
{
    for (const std::size_t position : {0, 1, 3}) {
        if (position < name.size()) {
            name[position] = L'\\';
        }
    }
    return name;
}

bool FindInterfacePath(const SUsbDevice& device, std::wstring& path)
{
    const std::wstring vidPid = UpperCase(device.vidPid);
    // The "#" on both sides makes the serial match as a whole part of the name: "#12#" is not
    // found in "#123#", though "12" would be.
    const std::wstring serial = UpperCase(L"#" + device.serial + L"#");
    const std::wstring interfaceClass = UpperCase(device.interfaceClass);
    // The class is passed as it was found, since ForEachInterface ignores case itself; the
    // upper-case copies are for the Contains tests.
    return ForEachInterface(device.interfaceClass, [&](const CRegistryKey& interfaces, const std::wstring& name) {
               const std::wstring upper = UpperCase(name);
               if (!Contains(upper, vidPid) || !Contains(upper, serial) || !Contains(upper, interfaceClass)) {
                   return Search::kNotFound;
               }
               std::wstring link;
               const std::optional<bool> read = ReadSymbolicLink(interfaces, name, RegistryText::kWide, link);
               if (!read) {
                   return Search::kFailed;
               }
               path = *read ? link : PathOfInterfaceName(name);
               return Search::kFound;
           }) == Search::kFound;
}

// Goes from the queue to its printer instance, from the instance's name to the parent USB device,
// and from that device to its interface. Each step needs the result of the one before.
bool LookUpInterfacePath(const SQueuePort& queue, std::wstring& path)
{
    std::wstring instance;
    if (!FindPrinterInstance(kPrinterDevicesKey, RegistryText::kWide, queue, instance)) {
        return false;
    }
    // Cuts the port and the separator before it off the end: "6&1a2b&0&USB001" with port "USB001"
    // loses 7 characters and leaves "6&1a2b&0", the parent's prefix. The minimum keeps the
    // subtraction from wrapping when the name is shorter than that.
    const std::wstring prefix = instance.substr(0, instance.size() - std::min(instance.size(), queue.port.size() + 1));
    SUsbDevice device;
    return FindParentDevice(prefix, device) && FindInterfacePath(device, path);
}

// The older family's symbolic name of the device key vidPid's instance rest.
bool FindOlderSymbolicName(const std::wstring& vidPid, const std::wstring& rest, std::wstring& symbolicName)
{
    return ForEachInstance(HKEY_LOCAL_MACHINE, kOlderUsbDevicesKey,
                           [&](const CRegistryKey& instance, const std::wstring& deviceName, const std::wstring& name) {
                               // The order matters: the symbolic name is read only once both key
                               // names match, so other devices never write to it.
                               const bool found = EqualsIgnoringCase(deviceName, vidPid) &&
                                                  EqualsIgnoringCase(name, rest) &&
                                                  instance.ReadShortText(L"SymbolicName", RegistryText::kAnsi,
                                                                         symbolicName);
                               return found ? Search::kFound : Search::kNotFound;
                           }) == Search::kFound;
}

// partB serves twice, as the name of the class key to walk and as a text the interface's name must
// contain. Unlike in FindInterfacePath, the Contains tests here depend on case.
bool FindOlderInterfacePath(const std::wstring& partA, const std::wstring& partB, std::wstring& path)
{
    return ForEachInterface(partB, [&](const CRegistryKey& interfaces, const std::wstring& name) {
               if (!Contains(name, partA) || !Contains(name, partB)) {
                   return Search::kNotFound;
               }
               const std::optional<bool> read = ReadSymbolicLink(interfaces, name, RegistryText::kAnsi, path);
               if (!read) {
                   return Search::kFailed;
               }
               return *read ? Search::kFound : Search::kNotFound;
           }) == Search::kFound;
}

// Here the printer's instance name itself carries the USB device's ids, so no parent prefix is
// needed: the name is split into the device's model and instance keys, and the symbolic name found
// there leads to the interface.
bool LookUpOlderFamilyPath(const SQueuePort& queue, std::wstring& path)
{
    std::wstring instance;
    if (!FindPrinterInstance(kOlderPrinterDevicesKey, RegistryText::kAnsi, queue, instance)) {
        return false;
    }
    const std::size_t vid = instance.find(L"VID");
    const std::size_t start = vid == std::wstring::npos ? 0 : vid;
    const std::wstring vidPid = instance.substr(start, kVidPidLength);
    // From "VID_1234&PID_5678&7" the first 17 characters are the model, the separator is skipped
    // and the rest is "7". In a name without "VID" the model is taken from the start and the rest
    // begins right at 17, with nothing skipped.
    const std::wstring rest = TextFrom(instance, vid == std::wstring::npos ? kVidPidLength : start + kVidPidLength + 1);
    std::wstring symbolicName;
    if (!FindOlderSymbolicName(vidPid, rest, symbolicName)) {
        return false;
    }
    const std::size_t hash = symbolicName.find(L'#');
    // A "#" before position 12 would make the length below wrap around.
    if (hash == std::wstring::npos || hash < kDosDevicesLength) {
        return false;
    }
    std::wstring found;
    // The part between the prefix and the first "#" and the part after it: with the "#" at 20
    // these are characters 12 to 19 and everything from 21 on.
    if (!FindOlderInterfacePath(symbolicName.substr(kDosDevicesLength, hash - kDosDevicesLength),
                                symbolicName.substr(hash + 1), found)) {
        return false;
    }
    path = found;
    return true;
}

} // namespace

bool LookUpDevicePath(const std::wstring& printerName, std::wstring& path)
{
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the structure's size is filled in before the call.
    version.dwOSVersionInfoSize = sizeof version;
    SQueuePort queue;
    if (!GetVersionExW(&version) || !ReadQueuePort(printerName, queue)) {
        return false;
    }
    std::wstring found;
    // The platform id is that of the Windows 95 family for the first branch, where the registry
    // texts are read as ANSI; every other platform takes the second, with wide texts.
    const bool foundPath = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? LookUpOlderFamilyPath(queue, found)
                                                                              : LookUpInterfacePath(queue, found);
    // The caller's path changes only on success.
    if (foundPath) {
        path = found;
    }
    return foundPath;
}
