/*
 * Runs one accepting thread per port, which polls the listening socket and gives each accepted
 * connection a thread that calls the server function. Stop and SetMachinePresent only change
 * shared state and wake the waiters; the accepting thread itself closes the port, joins the
 * connections and listens again. Connection threads learn of a stop or an outage through the
 * callback they are given. Listen has to succeed before Start, because reopening reuses the
 * endpoint it stored.
 */
#include "machine/tcp_listener.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// How often a waiting thread looks whether it must stop or close.
constexpr std::uint32_t kPollMilliseconds = 10;
constexpr int kBacklog = 16;
// A peer that stops reading cannot hold a connection's thread for long.
constexpr std::uint32_t kSendTimeoutMilliseconds = 2000;

const char* EndKindName(ConnectionEndKind kind)
{
    switch (kind) {
    case ConnectionEndKind::kOrderly:
        return "orderly";
    case ConnectionEndKind::kAbrupt:
        return "abrupt";
    case ConnectionEndKind::kMachine:
        break;
    }
    return "machine";
}

} // namespace

CTcpListener::CTcpListener(std::string portName, CMachineLog& log, Server server)
    : m_strPortName(std::move(portName)), m_log(log), m_server(std::move(server))
{
}

CTcpListener::~CTcpListener()
{
    Stop();
}

bool CTcpListener::Listen(const SIpv4Endpoint& endpoint)
{
    m_socket = CSocket::CreateTcp();
    if (!m_socket.Listen(endpoint, kBacklog) || !m_socket.GetLocalEndpoint(m_endpoint)) {
        // Closing the socket may overwrite errno, which callers read for the reason, so it is kept
        // across the Close.
        const int error = errno;
        m_socket.Close();
        errno = error;
        return false;
    }
    return true;
}

void CTcpListener::Start()
{
    m_bStopping = false;
    m_thread = std::thread(&CTcpListener::RunAccepting, this);
}

void CTcpListener::Stop()
{
    {
        // Set under the lock so that a thread in SitOutOutage cannot miss the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_socket.Close();
}

void CTcpListener::SetMachinePresent(bool present)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (present == m_bPresent) {
            return;
        }
        m_bPresent = present;
        // Counting outages, not just keeping a flag, makes a short one visible: if the machine
        // leaves and returns between two polls, the count still went from 0 to 1, and connections
        // accepted at 0 end.
        if (!present) {
            ++m_nOutages;
        }
    }
    m_changed.notify_all();
}

void CTcpListener::RunAccepting()
{
    unsigned seenOutages = 0;
    while (!m_bStopping) {
        if (m_nOutages != seenOutages && !SitOutOutage(seenOutages)) {
            break;
        }
        if (m_socket.IsValid() && m_socket.WaitReadable(kPollMilliseconds) == 1) {
            Accept(seenOutages);
        }
        JoinConnections(true);
    }
    m_socket.Close();
    JoinConnections(false);
}

void CTcpListener::Accept(unsigned outage)
{
    CSocket socket = m_socket.Accept();
    if (!socket.IsValid()) {
        return;
    }
    socket.SetTimeouts(kSendTimeoutMilliseconds);
    const unsigned number = ++m_nConnections;
    m_log.Add(MachineEvent("lan-connect").Text("port", m_strPortName).Number("number", number));
    auto connection = std::make_unique<Connection>();
    // The thread keeps a reference to the Connection, so that object lives on the heap and stays
    // put when its pointer moves into the list.
    connection->thread = std::thread(&CTcpListener::Serve, this, std::ref(*connection), std::move(socket), number, outage);
    m_connections.push_back(std::move(connection));
}

void CTcpListener::Serve(Connection& connection, CSocket socket, unsigned number, unsigned outage)
{
    const MustEnd mustEnd = [this, outage]() -> const char* {
        if (m_bStopping) {
            return "stopping";
        }
        return m_nOutages != outage ? "machine away" : nullptr;
    };
    const ConnectionEnd end = m_server(socket, mustEnd);
    socket.Close();
    m_log.Add(MachineEvent("lan-disconnect")
                  .Text("port", m_strPortName)
                  .Number("number", number)
                  .Text("end", EndKindName(end.kind))
                  .Text("reason", end.reason));
    // Set last, so a join of a finished connection waits only for the thread to return.
    connection.finished = true;
}

void CTcpListener::JoinConnections(bool onlyFinished)
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // With onlyFinished false the join blocks until the server returns, so this relies on the
        // server asking mustEnd, which by then gives a reason.
        if (onlyFinished && !(*it)->finished) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        it = m_connections.erase(it);
    }
}

bool CTcpListener::SitOutOutage(unsigned& seenOutages)
{
    m_socket.Close();
    JoinConnections(false);
    m_log.Add(MachineEvent("lan-closed").Text("port", m_strPortName));
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_bPresent || m_bStopping; });
            // Outages that came and went during the wait are taken as one: after away, back, away,
            // back the count may jump from 1 to 3, and 3 is what new connections are measured
            // against.
            seenOutages = m_nOutages;
        }
        if (m_bStopping) {
            return false;
        }
        if (ListenAgain(seenOutages)) {
            return true;
        }
    }
}

// Tries until the port is had, the machine goes away again or the link stops.
bool CTcpListener::ListenAgain(unsigned outage)
{
    // A copy, because Listen writes m_endpoint while still holding a reference to its argument.
    const SIpv4Endpoint endpoint = m_endpoint;
    bool reported = false;
    while (!m_bStopping && m_nOutages == outage) {
        if (Listen(endpoint)) {
            m_log.Add(MachineEvent("lan-reopened").Text("port", m_strPortName).Number("portNumber", m_endpoint.port));
            return true;
        }
        if (!reported) {
            m_log.Add(MachineEvent("lan-listen-failed")
                          .Text("port", m_strPortName)
                          .Number("portNumber", endpoint.port)
                          .Text("reason", std::strerror(errno)));
            reported = true;
        }
        // Pauses between tries; a missed wake-up costs at most one poll interval, since the loop
        // tests both conditions again.
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds));
    }
    return false;
}
