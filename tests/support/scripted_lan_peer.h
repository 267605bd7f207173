#pragma once
// The machine's two TCP ports on a loopback address, as a test sees them: the control port takes
// request frames and plays the replies a test queued, one per request frame in the order they
// came; the data port takes bare streams. Every connection is recorded with the bytes it brought
// and how the client ended it.
//
// Each port listens on a port the system picks. Threads inside the peer serve the connections;
// a test waits for what it needs (connections accepted or ended) with a time-out instead of
// sleeping.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "tests/support/bytes.h"

// How the client ended a connection: not yet, with its end of the stream (FIN), or with a reset.
enum class ELanPeerEnding { StillOpen, Orderly, Reset };

struct SLanPeerConnection {
    // Every byte the client sent, in order.
    Bytes received;
    // The request frames cut from those bytes (control connections only).
    std::vector<Bytes> requests;
    ELanPeerEnding ending = ELanPeerEnding::StillOpen;
    // Bytes trickled after the client's end (see TrickleAfterTheEnd), and whether the client closed
    // the connection while they still came.
    std::size_t trickled = 0;
    bool cutOffWhileTrickling = false;
};

// A vendor reply frame: kind 0, the code high byte first, the status, the data.
Bytes LanVendorReply(std::uint16_t code, std::uint8_t status, const Bytes& data = {});
// A frame of the kind whose payload is the kind byte followed by the data.
Bytes LanKindReply(std::uint8_t kind, const Bytes& data = {});

class CScriptedLanPeer {
public:
    // How a queued reply goes out: in one send; in two sends, the second after the client has
    // sent something more or ended its stream (at the latest after a pause); or not at all.
    enum class EDelivery { Whole, Split, None };

    explicit CScriptedLanPeer(const std::string& address);
    ~CScriptedLanPeer();
    CScriptedLanPeer(const CScriptedLanPeer&) = delete;
    CScriptedLanPeer& operator=(const CScriptedLanPeer&) = delete;

    // False when either port could not be set up.
    bool IsListening() const;
    std::uint16_t GetControlPort() const;
    std::uint16_t GetDataPort() const;

    // The reply to the next request frame that has none yet. A request with no reply queued gets
    // no reply.
    void QueueReply(Bytes frame, EDelivery delivery = EDelivery::Whole);
    // From now on a control connection whose client has ended its stream stays open: the peer
    // sends one byte on it every 20 ms, without end, until the client closes the connection.
    void TrickleAfterTheEnd();

    std::vector<SLanPeerConnection> GetControlConnections() const;
    std::vector<SLanPeerConnection> GetDataConnections() const;
    // Every request frame of every control connection, in the order the connections came.
    std::vector<Bytes> GetRequests() const;

    // Wait at most the time-out until that many connections have been accepted, or accepted and
    // ended. False after the time-out.
    bool WaitForControlConnections(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait);
    bool WaitForEndedControlConnections(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait);
    bool WaitForEndedDataConnections(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait);
    bool WaitForTricklesCutOff(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait);

private:
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    struct SQueuedReply {
        Bytes frame;
        EDelivery delivery;
    };
    using Connections = std::vector<SLanPeerConnection>;
    using Server = void (CScriptedLanPeer::*)(CSocket&, Connections&, std::size_t);

    bool StartListening(const SIpv4Endpoint& endpoint, CSocket& listener, std::uint16_t& port);
    void Accept(CSocket& listener, Connections& connections, Server serve);
    void ServeControl(CSocket& socket, Connections& connections, std::size_t index);
    void ServeData(CSocket& socket, Connections& connections, std::size_t index);
    // Receives what is waiting and records it; false once the connection has ended.
    bool ReceiveInto(CSocket& socket, Connections& connections, std::size_t index, Bytes& fresh);
    void Trickle(CSocket& socket, Connections& connections, std::size_t index);
    void RecordEnding(Connections& connections, std::size_t index, ELanPeerEnding ending);
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    ELanPeerEnding EndingOf(const Connections& connections, std::size_t index) const;
    static std::size_t CountEnded(const Connections& connections);
    static std::size_t CountCutOff(const Connections& connections);

    mutable std::mutex m_mutex;  // guards the connections, the replies and the threads
    std::condition_variable m_changed;
    Connections m_controlConnections;
    Connections m_dataConnections;
    std::deque<SQueuedReply> m_replies;
    std::vector<std::thread> m_connectionThreads;
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bTrickling{false};

    CSocket m_controlListener;
    CSocket m_dataListener;
    std::uint16_t m_nControlPort = 0;
    std::uint16_t m_nDataPort = 0;
    bool m_bListening = false;
    std::thread m_controlAcceptor;
    std::thread m_dataAcceptor;
};
