#pragma once
// The network host of a CUPS queue's device URI.

#include <string>

// The host of an AppSocket device URI (socket://host[:port]); false for any other URI or an empty
// host. The port is not kept: the machine's own ports are fixed.
bool ParseNetworkDeviceUri(const std::string& deviceUri, std::wstring& host);
