#pragma once
// TCP over IPv4: the few socket operations the LAN port and the simulated machine's TCP end need,
// with time-outs in milliseconds. Failures are results (false, -1, an invalid socket); the cause
// stays in errno.

#include <cstddef>
#include <cstdint>
#include <string>

// An IPv4 address and port, both in host byte order.
struct SIpv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    bool operator==(const SIpv4Endpoint&) const = default;
};

// The first IPv4 address of a host name or dotted address, with the port; false when it does not
// resolve.
bool ResolveIpv4(const std::string& host, std::uint16_t port, SIpv4Endpoint& endpoint);

class CSocket {
public:
    // An invalid socket.
    CSocket() = default;
    ~CSocket();
    CSocket(CSocket&& other) noexcept;
    CSocket& operator=(CSocket&& other) noexcept;
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // A new TCP socket; invalid when none can be made.
    static CSocket CreateTcp();

    bool IsValid() const { return m_fd >= 0; }
    void Close();

    // Connects without blocking longer than the time-out; the socket blocks again afterwards.
    bool ConnectWithTimeout(const SIpv4Endpoint& endpoint, std::uint32_t timeoutMilliseconds);
    // Send and receive time-out of every later call (0: wait forever).
    bool SetTimeouts(std::uint32_t timeoutMilliseconds);
    // Sends every byte, repeating partial sends. False on an error or a send time-out.
    bool SendAll(const void* data, std::size_t size);
    // One receive of at most size bytes: the count received, 0 when the peer has closed, -1 on an
    // error or a receive time-out.
    long Receive(void* buffer, std::size_t size);
    // Tells the peer that nothing more will be sent.
    bool ShutdownSending();

    // Binds to the endpoint (reusing an address a closed listener left in TIME_WAIT) and listens.
    bool Listen(const SIpv4Endpoint& endpoint, int backlog);
    // The endpoint the socket is bound to; a listener on port 0 learns its port here.
    bool GetLocalEndpoint(SIpv4Endpoint& endpoint) const;
    // Waits at most the time-out for something to read (or a connection to accept): 1 when there
    // is, 0 after the time-out, -1 on an error.
    int WaitReadable(std::uint32_t timeoutMilliseconds) const;
    // The next waiting connection; invalid on failure.
    CSocket Accept();

private:
    explicit CSocket(int fd) : m_fd(fd) {}
    bool SetBlocking(bool blocking);

    int m_fd = -1;
};
