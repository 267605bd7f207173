#pragma once
// The machine on the local network: vendor requests and bulk transfers as frames on a TCP control
// connection (port 9500, see lan_frame.h), whole files as a plain stream on a connection of their
// own (port 9100).
//
// No connection outlives an exchange: the control connection exists only while this object holds
// at least one level of the access lock, and a vendor request made outside a level connects for
// itself and disconnects after the reply. Every connection is ended in the orderly way (sending
// shut down, then drained until the machine closes or the time-out passes without a byte, and for
// two time-outs at most in all).
//
// Every reply is judged on what one receive returned: a reply in two parts is refused, and no
// field is read beyond the bytes that arrived.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_lock.h"
#include "platform/socket.h"
#include "protocol/remote_control_port.h"
#include "transport/lan_frame.h"

class CLANOneShotRemoteControlPort : public ILANRemoteControlPort {
public:
    // The time-out bounds every connect, send and receive. Only tests choose other ports.
    explicit CLANOneShotRemoteControlPort(std::uint32_t timeoutMilliseconds, std::uint16_t controlPort = kLanControlPort,
                                          std::uint16_t dataPort = kLanDataPort);
    // Gives back the levels still held, which ends the control connection.
    ~CLANOneShotRemoteControlPort() override;

    // Takes the access lock of the address set (at most 10000 ms) and tries one control connection.
    bool Open() override;
    bool Close() override;
    bool IsConnected() override;
    bool EnsureConnected() override;
    // The document name is not sent: the data port takes bare bytes.
    bool SendFile(CFile& source, const wchar_t* documentName) override;
    // At most 1016 data bytes; a busy machine is asked again, at most 11 times, 100 ms apart.
    bool VendorWrite(std::uint16_t request, const void* data, int length) override;
    int VendorRead(std::uint16_t request, void* buffer, int length) override;
    // Takes no lock level: the caller holds one, so that the control connection exists.
    bool BulkWrite(const void* data, int length) override;
    int BulkRead(void* buffer, int length) override;
    // "LANOneShotRemote"
    const wchar_t* GetName() override;
    bool Lock(std::uint32_t timeoutMilliseconds) override;
    void Unlock() override;
    FailureCause GetLastFailureCause() override;
    // Its file streams are no jobs: unknown, and nothing to cancel.
    SendState GetLastSendState() override;
    bool CancelLastSend() override;

    const wchar_t* GetAddress() override;
    // Touches neither the connection nor the access lock, which keeps the address of the first Open.
    void SetAddress(const std::wstring& address) override;

private:
    using Frame = std::vector<std::uint8_t>;

    bool ConnectControl();
    bool ConnectSocket(CSocket& socket, std::uint16_t port);
    void ShutdownControl();
    // Receives and drops what arrives until the machine closes, a time-out passes without a byte,
    // or the drain's deadline.
    void DrainControl();
    // Sends the request frame on the control connection and receives once: true when what
    // arrived is a whole frame of the request's kind.
    bool Exchange(const Frame& request, Frame& reply);
    // A vendor request under a level of its own, asked again while the machine is busy: true when
    // the reply to the last request says done. A reply carries data (or not) as withData says.
    bool VendorExchange(std::uint16_t request, const Frame& frame, bool withData, Frame& reply);
    // Keeps the cause; false, the result of a failed attempt.
    bool Fail(FailureCause cause);
    // The same, with the cause errno tells of the socket call that failed just now on the address's
    // port, which the debug log shows with the system's text.
    bool FailWithSystemError(const char* call, std::uint16_t port);
    void NoteSystemError(const char* call, std::uint16_t port, int error) const;

    std::wstring m_strAddress;
    bool m_bOpen;
    CSocket m_socket;
    std::unique_ptr<CNamedLock> m_hLockMutex;  // null until the first Open
    std::uint32_t m_nLockLevels;
    std::uint32_t m_dwTimeout;
    std::uint16_t m_nControlPort;
    std::uint16_t m_nDataPort;
    FailureCause m_lastCause;
};
