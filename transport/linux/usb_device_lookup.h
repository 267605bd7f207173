#pragma once
// From a printer queue to the machine's USB device.
//
// CUPS names a USB printer by a device URI built from the printer's IEEE 1284 device ID:
// usb://MAKE/MODEL?serial=SERIAL (with &interface=N when the printer interface is not the first).
// That URI is the device's stable identity: a machine that restarts comes back with a new device
// number, so under a new usbfs node /dev/bus/usb/BBB/DDD and maybe on another port, but with the
// same make, model and serial. The queue's URI is therefore looked up once per name, and resolved
// to the node the device has now at every open: the USB device in the kernel's device tree (sysfs)
// that has a printer-class interface and the URI's serial number, or, only when the URI carries
// none, the URI's make and model as its manufacturer and product.

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kSystemDeviceTree = "/sys";

// The parts of a usb:// device URI, percent-decoded.
struct SUsbDeviceUri {
    std::string make;
    std::string model;
    std::string serial;  // empty when the URI has none
};

// Nullopt when the text is not a usb:// URI with a make and a model.
std::optional<SUsbDeviceUri> ParseUsbDeviceUri(const std::string& uri);
// The URI of the parts, as CUPS's usb backend writes it: usb://MAKE/MODEL?serial=SERIAL (without
// the query when there is no serial), every byte but letters, digits and "-._~" percent-encoded.
// ParseUsbDeviceUri gives the parts back.
std::string MakeUsbDeviceUri(const SUsbDeviceUri& parts);

// A USB device as the kernel's device tree shows it now.
struct SUsbDevice {
    SUsbDeviceUri identity;    // its manufacturer, product and serial (each empty when it has none)
    std::string nodePath;      // its usbfs node; empty when sysfs gives no plain bus and device number
    bool hasPrinterInterface;  // an interface of class 07
};

// Every USB device in the device tree under sysfsRoot, sorted by their sysfs names.
std::vector<SUsbDevice> ListUsbDevices(const std::string& sysfsRoot = kSystemDeviceTree);
// Whether the device is a TRV-61KZ, matched as the udev rule matches it: manufacturer "KOVALTA" and
// a product that contains "TRV-61KZ", exactly.
bool IsUsbMachine(const SUsbDevice& device);
// The device among them that the URI names: the first with a printer-class interface and the URI's
// serial, or, only when the URI carries none, the URI's make and model as its manufacturer and
// product (case ignored). Null when there is none.
const SUsbDevice* FindDeviceOfUri(const std::vector<SUsbDevice>& devices, const SUsbDeviceUri& uri);

// The usbfs node of the device the URI names, looked up in the device tree under sysfsRoot.
// False when no such device is plugged in.
bool FindUsbDeviceNode(const std::string& deviceUri, std::string& nodePath,
                       const std::string& sysfsRoot = kSystemDeviceTree);

// Whether an IEEE 1284 device ID ("MFG:...;MDL:...;SN:...;") is that of the device the URI names:
// the same serial when both carry one, otherwise the same make and model, case ignored. So a node
// that another device has taken over is never taken for the machine.
bool DeviceIdNamesDevice(const std::string& deviceId, const SUsbDeviceUri& uri);

