/*
 * Provides blocking IPv4 TCP sockets with time limits. A client resolves a host, creates a socket
 * and connects, then sends and receives; a server creates one, listens, waits until it is readable
 * and accepts. SIpv4Endpoint holds address and port in host byte order, converted only where they
 * meet the system calls. Calls that a signal may interrupt while they wait or transfer data are
 * repeated.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

sockaddr_in ToSocketAddress(const SIpv4Endpoint& endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

// Waits for the events on the socket, restarting after signals; poll's result.
int PollFor(int fd, short events, std::uint32_t timeoutMilliseconds, short& returned)
{
    pollfd entry{fd, events, 0};
    int result;
    do {
        result = ::poll(&entry, 1, static_cast<int>(timeoutMilliseconds));
    } while (result < 0 && errno == EINTR);
    returned = entry.revents;
    return result;
}

} // namespace

bool ResolveIpv4(const std::string& host, std::uint16_t port, SIpv4Endpoint& endpoint)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    // The cast holds because the hints admit only AF_INET. Only the first address found is used.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    endpoint.address = ntohl(address->sin_addr.s_addr);
    endpoint.port = port;
    ::freeaddrinfo(found);
    return true;
}

CSocket CSocket::CreateTcp()
{
    return CSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

void CSocket::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CSocket::SetBlocking(bool blocking)
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    // Only O_NONBLOCK changes; the other status flags are written back as they were read.
    return flags >= 0 && ::fcntl(m_fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Connects in non-blocking mode so that poll can limit the wait, then makes the socket blocking
// again for the later sends and receives. On failure errno tells the cause.
bool CSocket::ConnectWithTimeout(const SIpv4Endpoint& endpoint, std::uint32_t timeoutMilliseconds)
{
    if (!IsValid() || !SetBlocking(false)) {
        return false;
    }
    const sockaddr_in address = ToSocketAddress(endpoint);
    bool connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        // A refused or failed connect also makes the socket writable: only SO_ERROR tells.
        short returned = 0;
        if (PollFor(m_fd, POLLOUT, timeoutMilliseconds, returned) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            // poll succeeded, so errno does not hold the connection's error; it is copied there
            // for the caller.
            if (!connected && error != 0) {
                errno = error;
            }
        } else {
            errno = ETIMEDOUT;
        }
    }
    // Saved because the fcntl calls in SetBlocking may overwrite errno.
    const int connectError = errno;
    const bool blockingAgain = SetBlocking(true);
    errno = connectError;
    return connected && blockingAgain;
}

bool CSocket::SetTimeouts(std::uint32_t timeoutMilliseconds)
{
    timeval time{};
    time.tv_sec = static_cast<time_t>(timeoutMilliseconds / 1000);
    // The remainder goes into microseconds: 2500 ms becomes 2 s and 500000 us. A total of 0 means
    // no time limit for these socket options.
    time.tv_usec = static_cast<suseconds_t>(timeoutMilliseconds % 1000 * 1000);
    return ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time) == 0 &&
           ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time) == 0;
}

bool CSocket::SendAll(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A peer that has gone must be a failed send, not SIGPIPE.
        const ssize_t sent = ::send(m_fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // send may accept only part: after 600 of 1000 bytes, the next round sends the remaining
        // 400.
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long CSocket::Receive(void* buffer, std::size_t size)
{
    ssize_t received;
    do {
        received = ::recv(m_fd, buffer, size, 0);
    } while (received < 0 && errno == EINTR);
    // A result of 0 for a non-zero size means the peer has finished sending; it is not an error.
    return received < 0 ? -1 : static_cast<long>(received);
}

bool CSocket::ShutdownSending()
{
    // The peer reads end of stream once it has taken the data already sent, while this side can
    // still receive.
    return ::shutdown(m_fd, SHUT_WR) == 0;
}

bool CSocket::Listen(const SIpv4Endpoint& endpoint, int backlog)
{
    const int reuse = 1;
    const sockaddr_in address = ToSocketAddress(endpoint);
    // SO_REUSEADDR has to be set before bind; it lets a restarted server bind while old
    // connections on the port are still in TIME_WAIT.
    return IsValid() && ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
           ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(m_fd, backlog) == 0;
}

// After Listen with port 0 this gives the port that the kernel picked.
bool CSocket::GetLocalEndpoint(SIpv4Endpoint& endpoint) const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET) {
        return false;
    }
    endpoint.address = ntohl(address.sin_addr.s_addr);
    endpoint.port = ntohs(address.sin_port);
    return true;
}

int CSocket::WaitReadable(std::uint32_t timeoutMilliseconds) const
{
    short returned = 0;
    const int result = PollFor(m_fd, POLLIN, timeoutMilliseconds, returned);
    // poll also wakes for a hang-up or an error, so 1 means that the next call will not wait, not
    // that there is data.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

CSocket CSocket::Accept()
{
    int fd;
    do {
        // accept4 sets close-on-exec in the same step, leaving no moment in which another thread's
        // fork and exec could pass the descriptor on.
        fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return CSocket(fd);
}
