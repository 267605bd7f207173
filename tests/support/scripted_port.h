#pragma once
// A port that records every call with its bytes and plays the replies a test queued, so the
// protocol's exchanges can be checked byte by byte without a machine.

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "tests/support/bytes.h"

#include "protocol/remote_control_port.h"


enum class PortOp {
    Open, Close, IsConnected, EnsureConnected, SendFile, VendorWrite, VendorRead, BulkWrite, BulkRead, Lock, Unlock,
    SendState, CancelSend
};

struct PortCall {
    PortOp op;
    std::uint16_t request = 0;  // vendor requests
    Bytes bytes;                // data written, or data handed back to the caller
    int length = 0;             // the length given by the caller
    int result = 0;             // what the port answered (bool as 0/1)
};

// A reply: the count the port returns and the bytes it delivers (count -1 for a failure).
struct PortReply {
    int count;
    Bytes bytes;

    static PortReply Data(Bytes bytes) { return {static_cast<int>(bytes.size()), std::move(bytes)}; }
    static PortReply Failure() { return {-1, {}}; }
};

// The status pair as a machine of the given byte order sends it.
Bytes StatusBytes(std::uint32_t state, std::uint32_t flags, bool bigEndian = false);

class CScriptedPort final : public IRemoteControlPort {
public:
    CScriptedPort() = default;

    // Replies to VendorRead of a request, in order; the last one delivered repeats until more are
    // queued. A request never given a reply fails (-1).
    void PlayVendorRead(std::uint16_t request, PortReply reply);
    void PlayStatus(std::uint32_t state, std::uint32_t flags, bool bigEndian = false)
    {
        PlayVendorRead(1, PortReply::Data(StatusBytes(state, flags, bigEndian)));
    }
    // Results of VendorWrite of a request, in order; accepted (true) when none is queued.
    void PlayVendorWrite(std::uint16_t request, bool accepted);
    // Replies to BulkRead, in order; nothing waiting (0) when none is queued.
    void PlayBulkRead(PortReply reply);
    // The state of the last hand-over and the result of cancelling it.
    void SetSendState(SendState state) { m_sendState = state; }
    void SetCancelResult(bool cancelled) { m_bCancelResult = cancelled; }
    void SetLockAvailable(bool available) { m_bLockAvailable = available; }
    void SetOpenResult(bool result) { m_bOpenResult = result; }

    const std::vector<PortCall>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // The calls without Lock and Unlock.
    std::vector<PortCall> Requests() const;
    int LockLevel() const { return m_nLockLevel; }
    int MaxLockLevel() const { return m_nMaxLockLevel; }
    // Unlock calls that had no level to release.
    int UnbalancedUnlocks() const { return m_nUnbalancedUnlocks; }
    bool IsOpen() const { return m_bOpen; }

    bool Open() override;
    bool Close() override;
    bool IsConnected() override;
    bool EnsureConnected() override;
    bool SendFile(CFile& source, const wchar_t* documentName) override;
    bool VendorWrite(std::uint16_t request, const void* data, int length) override;
    int VendorRead(std::uint16_t request, void* buffer, int length) override;
    bool BulkWrite(const void* data, int length) override;
    int BulkRead(void* buffer, int length) override;
    const wchar_t* GetName() override { return L"Scripted"; }
    bool Lock(std::uint32_t timeoutMilliseconds) override;
    void Unlock() override;
    // A scripted failure has no cause.
    FailureCause GetLastFailureCause() override { return FailureCause::kNone; }
    SendState GetLastSendState() override;
    bool CancelLastSend() override;

private:
    int Deliver(PortReply reply, void* buffer, int length, PortCall& call);

    std::vector<PortCall> m_calls;
    std::map<std::uint16_t, std::deque<PortReply>> m_vendorReads;
    std::map<std::uint16_t, PortReply> m_lastVendorReads;
    std::map<std::uint16_t, std::deque<bool>> m_vendorWrites;
    std::deque<PortReply> m_bulkReads;
    SendState m_sendState = SendState::kUnknown;
    bool m_bCancelResult = false;
    bool m_bLockAvailable = true;
    bool m_bOpenResult = true;
    bool m_bOpen = false;
    int m_nLockLevel = 0;
    int m_nMaxLockLevel = 0;
    int m_nUnbalancedUnlocks = 0;
};
