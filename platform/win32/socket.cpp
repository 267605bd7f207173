// Winsock 2. The socket library is started at the first socket or name resolution of the process
// (version 2.0) and kept until the process ends; the error of a failed call is left in errno as
// WSAGetLastError gives it. Socket handles fit the 32 bits of the portable descriptor, as handles
// shared with 32-bit processes do.
#include "platform/socket.h"

#include "platform/win32/windows_api.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <winsock2.h>

namespace {

bool StartSocketLibrary()
{
    // The static is initialised once, even when several threads arrive together, so a failed start
    // is remembered and not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 0), &data) == 0;
    }();
    return started;
}

// false, with the socket library's error in errno.
bool FailWithSocketError()
{
    errno = WSAGetLastError();
    return false;
}

SOCKET HandleOf(int fd)
{
    // Every negative descriptor becomes INVALID_SOCKET, so a call on a closed socket fails inside
    // Winsock with an error to report.
    return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

sockaddr_in ToSocketAddress(const SIpv4Endpoint& endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Endpoints hold host byte order and sockaddr_in holds network order: port 80 (0x0050) is
    // stored as the bytes 00 50.
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

timeval TimeOf(std::uint32_t timeoutMilliseconds)
{
    // The operators run left to right: 2500 ms gives 2 s and 2500 % 1000 * 1000 = 500000
    // microseconds.
    return {static_cast<long>(timeoutMilliseconds / 1000), static_cast<long>(timeoutMilliseconds % 1000 * 1000)};
}

} // namespace

bool ResolveIpv4(const std::string& host, std::uint16_t port, SIpv4Endpoint& endpoint)
{
    if (host.empty() || !StartSocketLibrary()) {
        return false;
    }
    const hostent* found = gethostbyname(host.c_str());
    if (!found || found->h_addrtype != AF_INET || !found->h_addr_list[0]) {
        return FailWithSocketError();
    }
    in_addr address;
    // Only the first address is used. It is copied because the list holds plain char pointers,
    // which promise no alignment for an in_addr.
    std::memcpy(&address, found->h_addr_list[0], sizeof address);
    endpoint.address = ntohl(address.s_addr);
    endpoint.port = port;
    return true;
}

CSocket CSocket::CreateTcp()
{
    if (!StartSocketLibrary()) {
        return CSocket();
    }
    const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        FailWithSocketError();
        return CSocket();
    }
    return CSocket(static_cast<int>(handle));
}

void CSocket::Close()
{
    if (m_fd >= 0) {
        ::closesocket(HandleOf(m_fd));
        // The reset makes a second Close do nothing, so a handle number that Windows has since
        // given to another socket is not closed by mistake.
        m_fd = -1;
    }
}

bool CSocket::SetBlocking(bool blocking)
{
    // FIONBIO takes nonzero for non-blocking, the reverse of the parameter.
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(HandleOf(m_fd), FIONBIO, &nonBlocking) == 0 || FailWithSocketError();
}

bool CSocket::ConnectWithTimeout(const SIpv4Endpoint& endpoint, std::uint32_t timeoutMilliseconds)
{
    // A blocking connect would wait as long as the system likes; in non-blocking mode it returns
    // at once and select below sets the limit.
    if (!IsValid() || !SetBlocking(false)) {
        return false;
    }
    const SOCKET handle = HandleOf(m_fd);
    const sockaddr_in address = ToSocketAddress(endpoint);
    bool connected = ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    int error = connected ? 0 : WSAGetLastError();
    // WSAEWOULDBLOCK means that the connect is under way. Any other result is final and skips the
    // wait.
    if (error == WSAEWOULDBLOCK) {
        // A failed connect shows as an exception, not as writable.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(handle, &writable);
        FD_SET(handle, &failed);
        timeval time = TimeOf(timeoutMilliseconds);
        // Winsock ignores the first argument of select. Zero means that the time ran out with
        // neither set signalled.
        const int ready = ::select(0, nullptr, &writable, &failed, &time);
        if (ready == 0) {
            error = WSAETIMEDOUT;
        } else if (ready > 0 && FD_ISSET(handle, &writable)) {
            connected = true;
        } else {
            int pending = 0;
            int length = sizeof pending;
            // The reason for a connect that failed in the background is kept on the socket, and
            // SO_ERROR fetches it.
            error = ::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &length) == 0
                ? pending
                : WSAGetLastError();
            WSASetLastError(error);
        }
    }
    // The socket goes back to blocking mode whether or not the connect succeeded, since the send
    // and receive timeouts apply to blocking calls. A connected socket that cannot be switched
    // back counts as a failure.
    const bool blockingAgain = SetBlocking(true);
    errno = error;
    return connected && blockingAgain;
}

bool CSocket::SetTimeouts(std::uint32_t timeoutMilliseconds)
{
    // Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval; 0 means no limit.
    const DWORD time = timeoutMilliseconds;
    const char* value = reinterpret_cast<const char*>(&time);
    return (::setsockopt(HandleOf(m_fd), SOL_SOCKET, SO_RCVTIMEO, value, sizeof time) == 0 &&
            ::setsockopt(HandleOf(m_fd), SOL_SOCKET, SO_SNDTIMEO, value, sizeof time) == 0) ||
        FailWithSocketError();
}

bool CSocket::SendAll(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // send takes an int length and may accept less than it is given, so the loop moves on by
        // what was sent. A buffer of 3221225472 bytes needs at least two calls: up to 2147483647
        // bytes, then the rest. A size of 0 succeeds without a call.
        const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        const int sent = ::send(HandleOf(m_fd), bytes, piece, 0);
        if (sent <= 0) {
            return FailWithSocketError();
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long CSocket::Receive(void* buffer, std::size_t size)
{
    // At most INT_MAX bytes are asked for in one call. The result may be shorter than the buffer,
    // and is 0 once the peer has finished sending.
    const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int received = ::recv(HandleOf(m_fd), static_cast<char*>(buffer), piece, 0);
    if (received < 0) {
        FailWithSocketError();
        return -1;
    }
    return received;
}

bool CSocket::ShutdownSending()
{
    // The peer sees the end of the stream, while this side can still receive.
    return ::shutdown(HandleOf(m_fd), SD_SEND) == 0 || FailWithSocketError();
}

// A closed listener's connections in TIME_WAIT do not keep Windows from binding the address again;
// SO_REUSEADDR would let a second listener take a port in use.
bool CSocket::Listen(const SIpv4Endpoint& endpoint, int backlog)
{
    const sockaddr_in address = ToSocketAddress(endpoint);
    return IsValid() &&
        ((::bind(HandleOf(m_fd), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(HandleOf(m_fd), backlog) == 0) ||
         FailWithSocketError());
}

bool CSocket::GetLocalEndpoint(SIpv4Endpoint& endpoint) const
{
    sockaddr_in address{};
    int length = sizeof address;
    // After a bind to port 0 this tells which port the system chose. The endpoint is left
    // unchanged on failure.
    if (::getsockname(HandleOf(m_fd), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        return false;
    }
    endpoint.address = ntohl(address.sin_addr.s_addr);
    endpoint.port = ntohs(address.sin_port);
    return true;
}

int CSocket::WaitReadable(std::uint32_t timeoutMilliseconds) const
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(HandleOf(m_fd), &readable);
    timeval time = TimeOf(timeoutMilliseconds);
    // A listening socket counts as readable when a connection waits for Accept, and a connected
    // one also when the peer has closed. A timeout of 0 only polls.
    const int result = ::select(0, &readable, nullptr, nullptr, &time);
    if (result < 0) {
        FailWithSocketError();
        return -1;
    }
    return result > 0 ? 1 : 0;
}

CSocket CSocket::Accept()
{
    const SOCKET handle = ::accept(HandleOf(m_fd), nullptr, nullptr);
    if (handle == INVALID_SOCKET) {
        FailWithSocketError();
        return CSocket();
    }
    return CSocket(static_cast<int>(handle));
}
