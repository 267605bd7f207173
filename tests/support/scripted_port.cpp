/*
 * Stands in for a port to the device: it plays results the test has set and notes each call in
 * m_calls, in order, with its bytes, length and result. Vendor reads and writes have a queue for
 * each request code, while bulk reads share one. When a queue runs dry the methods differ: a
 * vendor read repeats its last reply, a vendor write succeeds and a bulk read returns 0. Locking
 * is only counted, so that a test can check nesting and balance.
 */
#include "tests/support/scripted_port.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace {

void AppendWord(Bytes& bytes, std::uint32_t word, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) {
        // For 0x01020304 the shifts are 24, 16, 8, 0 in big-endian order, giving 01 02 03 04, and
        // 0, 8, 16, 24 otherwise, giving 04 03 02 01.
        const int shift = 8 * (bigEndian ? 3 - i : i);
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

} // namespace

Bytes StatusBytes(std::uint32_t state, std::uint32_t flags, bool bigEndian)
{
    // Eight bytes, state first: state 1 and flags 2 in little-endian order give 01 00 00 00 02 00
    // 00 00.
    Bytes bytes;
    AppendWord(bytes, state, bigEndian);
    AppendWord(bytes, flags, bigEndian);
    return bytes;
}

void CScriptedPort::PlayVendorRead(std::uint16_t request, PortReply reply)
{
    m_vendorReads[request].push_back(std::move(reply));
}

void CScriptedPort::PlayVendorWrite(std::uint16_t request, bool accepted)
{
    m_vendorWrites[request].push_back(accepted);
}

void CScriptedPort::PlayBulkRead(PortReply reply)
{
    m_bulkReads.push_back(std::move(reply));
}

std::vector<PortCall> CScriptedPort::Requests() const
{
    std::vector<PortCall> requests;
    // Leaves the lock calls out, so a test can compare the traffic without depending on how it was
    // locked.
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(requests),
                 [](const PortCall& call) { return call.op != PortOp::Lock && call.op != PortOp::Unlock; });
    return requests;
}

bool CScriptedPort::Open()
{
    // A port that is already open stays open, even when m_bOpenResult is false.
    m_bOpen = m_bOpen || m_bOpenResult;
    m_calls.push_back({PortOp::Open, 0, {}, 0, m_bOpen});
    return m_bOpen;
}

bool CScriptedPort::Close()
{
    m_bOpen = false;
    m_calls.push_back({PortOp::Close, 0, {}, 0, true});
    return true;
}

bool CScriptedPort::IsConnected()
{
    m_calls.push_back({PortOp::IsConnected, 0, {}, 0, m_bOpen});
    return m_bOpen;
}

bool CScriptedPort::EnsureConnected()
{
    // Does not open a closed port; it reports the state as IsConnected does, under an operation of
    // its own.
    m_calls.push_back({PortOp::EnsureConnected, 0, {}, 0, m_bOpen});
    return m_bOpen;
}

bool CScriptedPort::SendFile(CFile& source, const wchar_t*)
{
    PortCall call{PortOp::SendFile, 0, {}, 0, true};
    std::uint8_t piece[32768];
    int count;
    // Read in pieces but noted as a single call with the joined contents.
    while ((count = source.Read(piece, sizeof piece)) > 0) {
        call.bytes.insert(call.bytes.end(), piece, piece + count);
    }
    // 0 is the end of the file and a negative count a read error. After an error the call fails,
    // but the bytes read so far stay in its record.
    call.result = count == 0;
    m_calls.push_back(call);
    return call.result;
}

SendState CScriptedPort::GetLastSendState()
{
    m_calls.push_back({PortOp::SendState, 0, {}, 0, static_cast<int>(m_sendState)});
    return m_sendState;
}

bool CScriptedPort::CancelLastSend()
{
    // Leaves m_sendState as it is, so GetLastSendState answers the same after a cancel.
    m_calls.push_back({PortOp::CancelSend, 0, {}, 0, m_bCancelResult});
    return m_bCancelResult;
}

bool CScriptedPort::VendorWrite(std::uint16_t request, const void* data, int length)
{
    PortCall call{PortOp::VendorWrite, request, {}, length, true};
    if (length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        call.bytes.assign(bytes, bytes + length);
    }
    auto& queued = m_vendorWrites[request];
    // Each queued answer is used once; without one the write is accepted.
    if (!queued.empty()) {
        call.result = queued.front();
        queued.pop_front();
    }
    m_calls.push_back(call);
    return call.result;
}

int CScriptedPort::VendorRead(std::uint16_t request, void* buffer, int length)
{
    PortCall call{PortOp::VendorRead, request, {}, length, -1};
    auto& queued = m_vendorReads[request];
    if (!queued.empty()) {
        // The reply is kept as the last one for this request, so polling can go on after the
        // script ends: with A and B queued, the reads give A, B, B and so on. A request that never
        // had a reply gives -1.
        m_lastVendorReads.insert_or_assign(request, std::move(queued.front()));
        queued.pop_front();
    }
    if (const auto last = m_lastVendorReads.find(request); last != m_lastVendorReads.end()) {
        call.result = Deliver(last->second, buffer, length, call);
    }
    m_calls.push_back(call);
    return call.result;
}

bool CScriptedPort::BulkWrite(const void* data, int length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_calls.push_back({PortOp::BulkWrite, 0, Bytes(bytes, bytes + length), length, true});
    return true;
}

int CScriptedPort::BulkRead(void* buffer, int length)
{
    PortCall call{PortOp::BulkRead, 0, {}, length, 0};
    if (!m_bulkReads.empty()) {
        // Unlike a vendor reply, a bulk reply is played once and then gone.
        call.result = Deliver(std::move(m_bulkReads.front()), buffer, length, call);
        m_bulkReads.pop_front();
    }
    m_calls.push_back(call);
    return call.result;
}

// Copies what fits into the caller's buffer, as a port never writes past the length it was given;
// the count is handed back as scripted, so a test can also play a port that claims too much.
int CScriptedPort::Deliver(PortReply reply, void* buffer, int length, PortCall& call)
{
    // A negative length becomes 0 before the cast, which would otherwise make it a huge size. With
    // 8 bytes scripted and a length of 4, 4 are copied and recorded, while the scripted count is
    // returned unchanged.
    const std::size_t fits = std::min(reply.bytes.size(), static_cast<std::size_t>(std::max(length, 0)));
    if (fits > 0) {
        std::memcpy(buffer, reply.bytes.data(), fits);
    }
    call.bytes.assign(reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(fits));
    return reply.count;
}

bool CScriptedPort::Lock(std::uint32_t timeoutMilliseconds)
{
    // Does not wait; the timeout is just noted in the call's length field.
    PortCall call{PortOp::Lock, 0, {}, static_cast<int>(timeoutMilliseconds), m_bLockAvailable};
    m_calls.push_back(call);
    if (m_bLockAvailable) {
        // The peak shows how deep the locks were nested: Lock, Lock, Unlock leaves level 1 and a
        // maximum of 2.
        m_nMaxLockLevel = std::max(m_nMaxLockLevel, ++m_nLockLevel);
    }
    return m_bLockAvailable;
}

void CScriptedPort::Unlock()
{
    m_calls.push_back({PortOp::Unlock, 0, {}, 0, 0});
    // An unlock without a lock is counted apart, so the level stays at 0 or above and a later Lock
    // still starts from 0.
    if (m_nLockLevel == 0) {
        ++m_nUnbalancedUnlocks;
    } else {
        --m_nLockLevel;
    }
}
