#pragma once

#include <cstdint>

#include "platform/named_lock.h"
#include "protocol/milling_remote_controller.h"

inline constexpr std::uint8_t kConnectionTypeUSB = 1;
inline constexpr std::uint8_t kConnectionTypeLAN = 2;

// The make-and-model of the machine's queues, and the name the USB simulator is opened under.
inline constexpr const wchar_t* kVeskDriverName = L"KOVALTA TRV-61KZ";

// A controller of the TRV-61KZ; the connection-specific controllers derive from it.
class CVeskRemoteController : public CMillingRemoteController {
public:
    using CMillingRemoteController::CMillingRemoteController;

    // 1 for USB, 2 for the LAN.
    virtual std::uint8_t GetConnectionType() = 0;
    // The information block once the machine has settled (word 1 bit 2 clear), within 1000 ms:
    // the count when the block is complete, else -1.
    virtual int WaitInfoBlock(void* buffer, int length);
    // Why the last open reached the machine but could not open its access lock file; kNone unless
    // the connection tells.
    virtual SLockFileFault GetAccessLockFault();
};
