// What every system's socket shares: one owner of the descriptor at a time.
#include "platform/socket.h"

CSocket::~CSocket()
{
    Close();
}

CSocket::CSocket(CSocket&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

CSocket& CSocket::operator=(CSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}
