/*
 * Plays the machine's side of two TCP ports, with one acceptor thread for each port and one thread
 * for each accepted connection. Control connections cut the incoming stream into request frames
 * and answer them from one queue of replies; data connections just record what arrives. The
 * threads write their findings into the connection lists under m_mutex and signal m_changed, on
 * which the test's WaitFor calls sleep. They use short timed waits instead of blocking for good,
 * so that the destructor's stop flag is noticed and the threads can be joined.
 */
#include "tests/support/scripted_lan_peer.h"

#include "transport/lan_frame.h"

namespace {

// How often the serving threads look whether the peer is being destroyed.
constexpr std::uint32_t kPollMilliseconds = 10;
// The longest a split reply's second part waits for the client to act first.
constexpr std::chrono::milliseconds kSplitPause{200};
constexpr std::chrono::milliseconds kTricklePause{20};
constexpr std::size_t kReceiveSize = 4096;
constexpr int kBacklog = 16;

// Cuts the first whole frame off the front of the bytes; false while none is complete.
bool TakeFrame(Bytes& unparsed, Bytes& frame)
{
    // The length can only be read once the whole header is there. TCP keeps no frame borders, so
    // the bytes may hold part of a frame or several; what follows the first frame stays in
    // unparsed for the next call.
    if (unparsed.size() < kLanFrameHeaderSize) {
        return false;
    }
    // The whole frame is its payload and the fixed overhead: a payload of 5 bytes needs 5 +
    // kLanFrameOverhead bytes before anything is cut off.
    const std::size_t size = LanPayloadLength(unparsed.data()) + kLanFrameOverhead;
    if (unparsed.size() < size) {
        return false;
    }
    const auto end = unparsed.begin() + static_cast<std::ptrdiff_t>(size);
    frame.assign(unparsed.begin(), end);
    unparsed.erase(unparsed.begin(), end);
    return true;
}

} // namespace

Bytes LanVendorReply(std::uint16_t code, std::uint8_t status, const Bytes& data)
{
    return BuildLanFrame(BuildLanVendorPayload(code, status, data.data(), data.size()));
}

Bytes LanKindReply(std::uint8_t kind, const Bytes& data)
{
    return BuildLanFrame(BuildLanBulkPayload(kind, data.data(), data.size()));
}

CScriptedLanPeer::CScriptedLanPeer(const std::string& address)
{
    SIpv4Endpoint endpoint;
    // Port 0 lets the system pick a free port for each listener. The chain stops at the first
    // failure, and then no thread is started.
    m_bListening = ResolveIpv4(address, 0, endpoint) &&
                   StartListening(endpoint, m_controlListener, m_nControlPort) &&
                   StartListening(endpoint, m_dataListener, m_nDataPort);
    if (m_bListening) {
        // std::thread copies its arguments, so the listener and the list go in through std::ref;
        // the thread must work on the members themselves.
        m_controlAcceptor = std::thread(&CScriptedLanPeer::Accept, this, std::ref(m_controlListener),
                                        std::ref(m_controlConnections), &CScriptedLanPeer::ServeControl);
        m_dataAcceptor = std::thread(&CScriptedLanPeer::Accept, this, std::ref(m_dataListener),
                                     std::ref(m_dataConnections), &CScriptedLanPeer::ServeData);
    }
}

CScriptedLanPeer::~CScriptedLanPeer()
{
    // The flag must be set before the joins, since the loops end only when they see it or their
    // connection ends.
    m_bStopping = true;
    for (std::thread* acceptor : {&m_controlAcceptor, &m_dataAcceptor}) {
        // Not joinable when the peer never got to listen, as no acceptor was started then.
        if (acceptor->joinable()) {
            acceptor->join();
        }
    }
    // No acceptor is left to add threads.
    for (std::thread& thread : m_connectionThreads) {
        thread.join();
    }
}

bool CScriptedLanPeer::IsListening() const
{
    // Set in the constructor before the threads start and not changed afterwards, so it needs no
    // lock; the same goes for the ports.
    return m_bListening;
}

std::uint16_t CScriptedLanPeer::GetControlPort() const
{
    return m_nControlPort;
}

std::uint16_t CScriptedLanPeer::GetDataPort() const
{
    return m_nDataPort;
}

void CScriptedLanPeer::QueueReply(Bytes frame, EDelivery delivery)
{
    std::lock_guard lock(m_mutex);
    // One queue serves all control connections: a reply goes to whichever of them next completes a
    // request, not to a chosen connection.
    m_replies.push_back({std::move(frame), delivery});
}

void CScriptedLanPeer::TrickleAfterTheEnd()
{
    m_bTrickling = true;
}

std::vector<SLanPeerConnection> CScriptedLanPeer::GetControlConnections() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the test can look at it while the threads go on recording.
    return m_controlConnections;
}

std::vector<SLanPeerConnection> CScriptedLanPeer::GetDataConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_dataConnections;
}

std::vector<Bytes> CScriptedLanPeer::GetRequests() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Bytes> requests;
    // Grouped by connection, not by time: a late request on the first connection comes before an
    // early one on the second.
    for (const SLanPeerConnection& connection : m_controlConnections) {
        requests.insert(requests.end(), connection.requests.begin(), connection.requests.end());
    }
    return requests;
}

bool CScriptedLanPeer::WaitForControlConnections(std::size_t count, std::chrono::milliseconds timeout)
{
    return WaitFor([&] { return m_controlConnections.size() >= count; }, timeout);
}

bool CScriptedLanPeer::WaitForEndedControlConnections(std::size_t count, std::chrono::milliseconds timeout)
{
    return WaitFor([&] { return CountEnded(m_controlConnections) >= count; }, timeout);
}

bool CScriptedLanPeer::WaitForEndedDataConnections(std::size_t count, std::chrono::milliseconds timeout)
{
    return WaitFor([&] { return CountEnded(m_dataConnections) >= count; }, timeout);
}

bool CScriptedLanPeer::WaitForTricklesCutOff(std::size_t count, std::chrono::milliseconds timeout)
{
    return WaitFor([&] { return CountCutOff(m_controlConnections) >= count; }, timeout);
}

bool CScriptedLanPeer::StartListening(const SIpv4Endpoint& endpoint, CSocket& listener, std::uint16_t& port)
{
    listener = CSocket::CreateTcp();
    // The endpoint asked for has port 0; only the bound socket knows the port the system gave it.
    SIpv4Endpoint bound;
    if (!listener.Listen(endpoint, kBacklog) || !listener.GetLocalEndpoint(bound)) {
        return false;
    }
    port = bound.port;
    return true;
}

void CScriptedLanPeer::Accept(CSocket& listener, Connections& connections, Server serve)
{
    while (!m_bStopping) {
        if (listener.WaitReadable(kPollMilliseconds) != 1) {
            continue;
        }
        CSocket socket = listener.Accept();
        if (!socket.IsValid()) {
            continue;
        }
        // Held over both additions, since the two acceptors share m_connectionThreads. A new
        // thread that wants to record something waits until the lock is released.
        std::lock_guard lock(m_mutex);
        connections.emplace_back();
        // The thread gets an index, not a reference to its entry: a later connection can make the
        // vector move its elements. Entries are not removed, so the index stays right.
        const std::size_t index = connections.size() - 1;
        // The lambda owns the socket for as long as the thread runs, and is mutable because the
        // serving method takes it by non-const reference.
        m_connectionThreads.emplace_back([this, &connections, index, serve, socket = std::move(socket)]() mutable {
            (this->*serve)(socket, connections, index);
        });
        m_changed.notify_all();
    }
}

void CScriptedLanPeer::ServeControl(CSocket& socket, Connections& connections, std::size_t index)
{
    Bytes unparsed;
    Bytes tail;  // the second part of a split reply, not sent yet
    auto tailDue = std::chrono::steady_clock::now();
    while (!m_bStopping) {
        const int readable = socket.WaitReadable(kPollMilliseconds);
        // Any sign from the client, be it data or its end, releases the held part at once, before
        // the new bytes are read; otherwise it goes out when kSplitPause is over.
        if (!tail.empty() && (readable != 0 || std::chrono::steady_clock::now() >= tailDue)) {
            socket.SendAll(tail.data(), tail.size());
            tail.clear();
        }
        if (readable == 0) {
            continue;
        }
        Bytes fresh;
        if (!ReceiveInto(socket, connections, index, fresh)) {
            // Only a client that ended its stream in order can still receive; after a reset there
            // is nothing to trickle to.
            if (m_bTrickling && EndingOf(connections, index) == ELanPeerEnding::Orderly) {
                Trickle(socket, connections, index);
            }
            return;
        }
        unparsed.insert(unparsed.end(), fresh.begin(), fresh.end());
        Bytes request;
        while (TakeFrame(unparsed, request)) {
            // Stands when the queue is empty: the request is recorded and gets no answer. A reply
            // queued with None has the same effect but uses up its place in the queue.
            SQueuedReply reply{{}, EDelivery::None};
            {
                std::lock_guard lock(m_mutex);
                connections[index].requests.push_back(request);
                if (!m_replies.empty()) {
                    reply = std::move(m_replies.front());
                    m_replies.pop_front();
                }
                m_changed.notify_all();
            }
            // A split frame of 9 bytes goes out as 4 now and 5 later. For a whole one first is the
            // full size, which leaves the tail empty.
            const std::size_t first = reply.delivery == EDelivery::Split ? reply.frame.size() / 2 : reply.frame.size();
            if (reply.delivery != EDelivery::None) {
                socket.SendAll(reply.frame.data(), first);
                tail.assign(reply.frame.begin() + static_cast<std::ptrdiff_t>(first), reply.frame.end());
                tailDue = std::chrono::steady_clock::now() + kSplitPause;
            }
        }
    }
}

void CScriptedLanPeer::ServeData(CSocket& socket, Connections& connections, std::size_t index)
{
    while (!m_bStopping) {
        Bytes fresh;
        // Receives only when the wait reports something; a wait that ran out leads back to the
        // stop flag.
        if (socket.WaitReadable(kPollMilliseconds) != 0 && !ReceiveInto(socket, connections, index, fresh)) {
            return;
        }
    }
}

bool CScriptedLanPeer::ReceiveInto(CSocket& socket, Connections& connections, std::size_t index, Bytes& fresh)
{
    fresh.resize(kReceiveSize);
    const long received = socket.Receive(fresh.data(), fresh.size());
    if (received <= 0) {
        // Zero bytes is the client's end of stream, and a negative result counts as a reset.
        // RecordEnding takes m_mutex itself, so it must be called before the lock below.
        RecordEnding(connections, index, received == 0 ? ELanPeerEnding::Orderly : ELanPeerEnding::Reset);
        return false;
    }
    fresh.resize(static_cast<std::size_t>(received));
    std::lock_guard lock(m_mutex);
    connections[index].received.insert(connections[index].received.end(), fresh.begin(), fresh.end());
    m_changed.notify_all();
    return true;
}

void CScriptedLanPeer::Trickle(CSocket& socket, Connections& connections, std::size_t index)
{
    const std::uint8_t byte = 0;
    while (!m_bStopping) {
        // Sending goes on after the client's end of stream, which closes one direction only. Once
        // the client has closed the connection, a send fails, though the first one after the close
        // may still succeed; trickled therefore counts bytes sent, not bytes the client read.
        const bool sent = socket.SendAll(&byte, 1);
        {
            std::lock_guard lock(m_mutex);
            if (!sent) {
                connections[index].cutOffWhileTrickling = true;
                m_changed.notify_all();
                return;
            }
            ++connections[index].trickled;
        }
        std::this_thread::sleep_for(kTricklePause);
    }
}

void CScriptedLanPeer::RecordEnding(Connections& connections, std::size_t index, ELanPeerEnding ending)
{
    std::lock_guard lock(m_mutex);
    connections[index].ending = ending;
    m_changed.notify_all();
}

bool CScriptedLanPeer::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The condition runs with m_mutex held, so it may read the lists directly but must not call a
    // method that locks, such as EndingOf. The result is the condition's last value, so one met
    // just at the time-out still counts.
    return m_changed.wait_for(lock, timeout, condition);
}

ELanPeerEnding CScriptedLanPeer::EndingOf(const Connections& connections, std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return connections[index].ending;
}

std::size_t CScriptedLanPeer::CountCutOff(const Connections& connections)
{
    // Takes no lock: the caller holds m_mutex, as WaitFor does while it checks its condition. The
    // same goes for CountEnded.
    std::size_t cutOff = 0;
    for (const SLanPeerConnection& connection : connections) {
        cutOff += connection.cutOffWhileTrickling ? 1 : 0;
    }
    return cutOff;
}

std::size_t CScriptedLanPeer::CountEnded(const Connections& connections)
{
    std::size_t ended = 0;
    for (const SLanPeerConnection& connection : connections) {
        ended += connection.ending != ELanPeerEnding::StillOpen ? 1 : 0;
    }
    return ended;
}
