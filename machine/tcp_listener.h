#pragma once
// One port of the machine's TCP end: accepts connections and serves each on a thread of its own.
// While the machine is away the port is closed, so connects are refused, and every connection
// accepted before is ended; when the machine is back the port listens again on the same number.
//
// Events it logs (field "port" is the port's name, "control" or "data"):
//   lan-connect      port, number (connections of this port, from 1)
//   lan-disconnect   port, number, end ("orderly": the peer closed its sending side where a
//                    request or the stream could end; "abrupt": the peer reset the connection or
//                    closed it part-way; "machine": the machine ended it), reason
//   lan-closed       port: the machine went away; the port and its connections are closed
//   lan-reopened     port, portNumber: the machine is back and the port listens again
//   lan-listen-failed port, portNumber, reason: listening again failed; it is tried again

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "machine/machine_log.h"
#include "platform/socket.h"

enum class ConnectionEndKind { kOrderly, kAbrupt, kMachine };

struct ConnectionEnd {
    ConnectionEndKind kind;
    std::string reason;
};

class CTcpListener {
public:
    // Why the connection must end now (the link stops, or the machine went away since it was
    // accepted); null while it may go on. A server asks whenever it waits.
    using MustEnd = std::function<const char*()>;
    // Serves one connection until it ends; the listener closes the socket afterwards.
    using Server = std::function<ConnectionEnd(CSocket& connection, const MustEnd& mustEnd)>;

    CTcpListener(std::string portName, CMachineLog& log, Server server);
    ~CTcpListener();
    CTcpListener(const CTcpListener&) = delete;
    CTcpListener& operator=(const CTcpListener&) = delete;

    // Binds and listens; false (errno set) when the endpoint cannot be had.
    bool Listen(const SIpv4Endpoint& endpoint);
    // The endpoint listened on, with the port the system chose for port 0.
    const SIpv4Endpoint& GetEndpoint() const { return m_endpoint; }
    // Starts accepting.
    void Start();
    // Closes the port and ends every connection.
    void Stop();
    // Whether the machine is there; told on every change of the machine.
    void SetMachinePresent(bool present);

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void RunAccepting();
    void Accept(unsigned outage);
    void Serve(Connection& connection, CSocket socket, unsigned number, unsigned outage);
    // Ends the connections (all of them, or only those whose server has returned).
    void JoinConnections(bool onlyFinished);
    // Closed for the outage, open again once the machine is back; false when stopping.
    bool SitOutOutage(unsigned& seenOutages);
    bool ListenAgain(unsigned outage);

    std::string m_strPortName;
    CMachineLog& m_log;
    Server m_server;
    SIpv4Endpoint m_endpoint;
    CSocket m_socket;
    std::thread m_thread;
    // Touched by the accepting thread only (and by Stop once it has ended).
    std::list<std::unique_ptr<Connection>> m_connections;
    unsigned m_nConnections = 0;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bPresent = true;
    std::atomic<unsigned> m_nOutages{0};
    std::atomic<bool> m_bStopping{false};
};
