#pragma once
// The machine's command protocol as the computer speaks it: the vendor requests, the status pair,
// the byte-order probe and the waits for a reply or a finished command. It runs over any port.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_notice.h"
#include "protocol/remote_control_port.h"
#include "protocol/remote_request.h"
#include "protocol/tracing_remote_control_port.h"

// The reply of request 1, in host byte order.
struct RemoteStatus {
    std::uint32_t state;  // 0xFFFFFFFF: no status
    std::uint32_t flags;
};

inline constexpr std::uint32_t kNoStatus = 0xFFFFFFFF;

// Whether the machine's words come in the other byte order than this computer's, from the 4-byte
// reply of the byte-order probe.
bool ProbeSwapsBytes(const unsigned char* reply);
// The status pair from the 8-byte reply of request 1.
RemoteStatus StatusFromReply(const unsigned char* reply, bool swapBytes);

// How long a port lock level is waited for around every exchange.
inline constexpr std::uint32_t kPortLockTimeout = 10000;

class CRemoteController {
public:
    explicit CRemoteController(IRemoteControlPort* port);
    CRemoteController(const CRemoteController&) = delete;
    CRemoteController& operator=(const CRemoteController&) = delete;

    // Lists the machines of this controller's connection: how many, or -1 when listing failed.
    virtual int EnumerateDevices() = 0;
    virtual const wchar_t* GetPortName() = 0;
    // Listed machine number index; null when the index is not below the count.
    virtual const wchar_t* GetDeviceName(int index) = 0;
    // Names the endpoint, opens the port and probes the byte order.
    virtual bool Open(const std::wstring& deviceName) = 0;
    // Closes the port in use and makes the real transport port current again.
    virtual void Disconnect() = 0;
    virtual bool OpenSimulator(NoticeTarget target) = 0;
    // The machine's identity text (request 524, answered on the bulk channel).
    virtual bool GetDeviceId(std::wstring& id);
    // The information block (request 256): the count received or -1; words 0 and 1 corrected
    // when 8 bytes or more arrived.
    virtual int ReadInfoBlock(void* buffer, int length);
    virtual ~CRemoteController();

    // Makes the port current, closing the port in use; the previous current port.
    IRemoteControlPort* SetPort(IRemoteControlPort* port);
    IRemoteControlPort* GetCurrentPort() const { return m_pCurrentPort; }
    bool ClosePort();
    // Opens the port and accepts the machine only when the byte-order probe answers 1. While a
    // trace or the debug log is on, the port is recorded from here on.
    bool OpenPort();
    // The probe's answer, 0xFFFF when there is none; sets the byte order on a full reply.
    std::uint16_t ProbeByteOrder();
    bool IsPortConnected();
    bool SendFile(CFile& source, const wchar_t* documentName);
    // The state of the current port's last hand-over, and its cancel; like SendFile, without a
    // port lock level.
    SendState GetLastSendState();
    bool CancelLastSend();
    // Why the current port's last attempt to reach the machine failed.
    FailureCause GetLastFailureCause();

    std::uint16_t Swap16(std::uint16_t value) const;
    std::uint32_t Swap32(std::uint32_t value) const;
    // Reverses the bytes of each of count 32-bit words in place (need not be aligned).
    void Swap32Array(void* words, int count) const;

    // Makes the scratch buffer larger than size bytes; false, after telling the user, when the
    // memory cannot be had (the old buffer stays).
    bool ReserveBuffer(int size);

    RemoteStatus ReadStatus();
    RemoteStatus ReadStatusUnlocked();
    // Ready reply bytes (1 to 255) within 3000 ms, or -1. Needs a port lock level held.
    int WaitReplyReady();
    // Whether the running command finished without failing within 10000 ms. Needs a level held.
    bool WaitCommandDone();
    bool SendCommand(std::uint16_t request, const void* data, int length);
    // Makes the request and fetches at most length reply bytes: the count or -1.
    int Query(std::uint16_t request, void* buffer, int length);
    bool QueryExact(std::uint16_t request, void* buffer, int length);
    bool QueryText(std::uint16_t request, std::wstring& text);
    // Version text number index (0 to 254).
    bool GetVersionText(int index, std::wstring& text);
    // The machine's two error numbers (request 707); unchanged on failure.
    bool ReadErrorCode(std::uint16_t& first, std::uint16_t& second);
    bool StartImageUpdate(int unitId);
    bool ContinueImageUpdate(std::uint32_t value);

    bool IsSwappingBytes() const { return m_bSwapBytes; }
    int GetBufferSize() const { return m_nBufferSize; }
    const std::byte* GetBuffer() const { return m_pBuffer.get(); }

protected:
    // How traces name the current port, and the domain of its events.
    virtual const char* DescribeCurrentPort(TraceDomain& domain);

    // Every exchange goes through it: the current port, or the recorder in front of it.
    IRemoteControlPort* m_pPort;
    bool m_bSwapBytes;
    std::unique_ptr<std::byte[]> m_pBuffer;
    int m_nBufferSize;

private:
    bool ReceiveDeviceId(std::wstring& id);

    IRemoteControlPort* m_pCurrentPort;
    CTracingRemoteControlPort m_tracingPort;
};
