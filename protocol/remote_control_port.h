#pragma once
// The one contract through which the command protocol reaches a machine. Every transport (USB,
// TCP, network printer queue, simulators) implements it; the protocol never knows which one it
// talks to.
//
// Results are plain bool or a byte count with -1 for failure, and the port keeps why its last
// attempt failed; nothing here throws for a transport failure. Request codes travel high byte first
// on every transport.

#include <cstdint>
#include <string>

#include "protocol/failure_cause.h"
#include "protocol/send_state.h"

class CFile;

// The document name SendFile uses when it is given none.
inline constexpr const wchar_t* kDefaultDocumentName = L"RemoteController";

class IRemoteControlPort {
public:
    IRemoteControlPort() = default;
    IRemoteControlPort(const IRemoteControlPort&) = delete;
    IRemoteControlPort& operator=(const IRemoteControlPort&) = delete;

    // Opens the port for the endpoint named beforehand; an open port returns true at once, a port
    // with no endpoint name false.
    virtual bool Open() = 0;
    // True when the port is closed afterwards, including when it already was.
    virtual bool Close() = 0;
    // Asks the machine now whether it answers; needs no access lock.
    virtual bool IsConnected() = 0;
    // Makes the port usable if the transport can.
    virtual bool EnsureConnected() = 0;
    // Streams the rest of the source, from its current position, to the machine's data channel in
    // pieces of 32768 bytes. A null document name stands for "RemoteController". No access lock.
    virtual bool SendFile(CFile& source, const wchar_t* documentName) = 0;
    virtual bool VendorWrite(std::uint16_t request, const void* data, int length) = 0;
    // Receives at most length bytes; the count received or -1.
    virtual int VendorRead(std::uint16_t request, void* buffer, int length) = 0;
    virtual bool BulkWrite(const void* data, int length) = 0;
    // At most length bytes; 0 when nothing was waiting, -1 on failure.
    virtual int BulkRead(void* buffer, int length) = 0;
    // The endpoint name; valid until the name changes.
    virtual const wchar_t* GetName() = 0;
    // One level of the cross-process access lock of the endpoint, nestable for its holder.
    virtual bool Lock(std::uint32_t timeoutMilliseconds) = 0;
    // Called exactly once for every Lock that returned true.
    virtual void Unlock() = 0;
    virtual ~IRemoteControlPort() = default;
    // Why the last attempt to reach the machine failed; kNone when it succeeded. A call refused
    // before reaching for the machine (no device open, bad arguments) leaves it as it was.
    virtual FailureCause GetLastFailureCause() = 0;
    // The state of the job the last successful SendFile created; kUnknown on ports without jobs.
    virtual SendState GetLastSendState() = 0;
    // Cancels that job while it is still pending; false when there is none or it cannot be
    // cancelled.
    virtual bool CancelLastSend() = 0;
};

// A port that addresses its machine by a network host.
class ILANRemoteControlPort : public IRemoteControlPort {
public:
    // The machine's host name or dotted address.
    virtual const wchar_t* GetAddress() = 0;
    // The host for the next Open; an open connection stays as it is.
    virtual void SetAddress(const std::wstring& address) = 0;
};
