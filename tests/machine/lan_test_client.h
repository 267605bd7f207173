#pragma once
// A raw peer of the machine's TCP end, made of the socket and frame pieces the LAN port itself
// uses, so the tests see exactly the bytes on the wire.

#include <cstdint>
#include <vector>

#include "platform/socket.h"
#include "transport/lan_frame.h"

inline std::vector<std::uint8_t> VendorReadPayload(std::uint16_t code, std::uint16_t length)
{
    const std::uint8_t wanted[] = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    return BuildLanVendorPayload(code, kLanDirectionRead, wanted, sizeof wanted);
}

inline std::vector<std::uint8_t> VendorWritePayload(std::uint16_t code, const std::vector<std::uint8_t>& data = {})
{
    return BuildLanVendorPayload(code, kLanDirectionWrite, data.data(), data.size());
}

class CLanTestClient {
public:
    explicit CLanTestClient(const SIpv4Endpoint& endpoint) : m_socket(CSocket::CreateTcp())
    {
        m_bConnected = m_socket.ConnectWithTimeout(endpoint, 2000) && m_socket.SetTimeouts(3000);
    }

    bool IsConnected() const { return m_bConnected; }
    bool Send(const std::vector<std::uint8_t>& bytes) { return m_socket.SendAll(bytes.data(), bytes.size()); }
    // One receive of at most a frame's size, as the LAN port reads a reply; empty when the
    // machine has closed the connection.
    std::vector<std::uint8_t> ReceiveOnce()
    {
        std::vector<std::uint8_t> bytes(kLanMaxFrameSize);
        const long count = m_socket.Receive(bytes.data(), bytes.size());
        bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return bytes;
    }
    // Sends the payload framed and reads the whole reply frame, however it arrives; empty when
    // none came.
    std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& payload)
    {
        if (!Send(BuildLanFrame(payload))) {
            return {};
        }
        std::vector<std::uint8_t> frame;
        while (frame.size() < kLanFrameHeaderSize ||
               frame.size() < LanPayloadLength(frame.data()) + kLanFrameOverhead) {
            const std::vector<std::uint8_t> part = ReceiveOnce();
            if (part.empty()) {
                return {};
            }
            frame.insert(frame.end(), part.begin(), part.end());
        }
        return frame;
    }
    // Ends the connection the way the LAN port does: nothing more to send, then read until the
    // machine closes.
    void CloseOrderly()
    {
        m_socket.ShutdownSending();
        while (!ReceiveOnce().empty()) {
        }
    }

private:
    CSocket m_socket;
    bool m_bConnected = false;
};
