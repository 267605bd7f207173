#pragma once
// From the printer name of a machine's queue to the path its USB port opens.
//
// On Windows the path is the device interface path, found through the spooler's port name and the
// registry's device tree. On Linux it is the stable identity of the machine, the queue's usb://
// device URI from CUPS, which the port resolves to the device's usbfs node at each open.

#include <string>

// The path of the machine behind the printer queue of that name. The device need not be plugged in
// on Linux. The path is left as it was on failure.
bool LookUpDevicePath(const std::wstring& printerName, std::wstring& path);
