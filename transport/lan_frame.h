#pragma once
// The frames of the machine's TCP control connection (port 9500), shared by the LAN port and the
// simulated machine. A frame is: start byte 0x03, payload length (two bytes, high first), the
// payload, and a checksum that makes the 8-bit sum of the whole frame 0xFF. The payload's first
// byte is its kind.
//
//   vendor read   request 00 code(2) 01 length(2)   reply 00 code(2) status data...
//   vendor write  request 00 code(2) 00 data...     reply 00 code(2) status
//   bulk read     request 01                        reply 01 data...
//   bulk write    request 02 data...                reply 02
//
// Header-only: the simulated machine speaks these frames without linking the installer's code.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint16_t kLanControlPort = 9500;
inline constexpr std::uint16_t kLanDataPort = 9100;

inline constexpr std::uint8_t kLanFrameStart = 0x03;
// Start byte, two length bytes and the checksum around every payload.
inline constexpr std::size_t kLanFrameOverhead = 4;
inline constexpr std::size_t kLanFrameHeaderSize = 3;
// The largest frame either side sends or receives.
inline constexpr std::size_t kLanMaxFrameSize = 1024;

enum : std::uint8_t {
    kLanKindVendor = 0,
    kLanKindBulkRead = 1,
    kLanKindBulkWrite = 2,
};

// Byte 3 of a vendor request payload.
enum : std::uint8_t {
    kLanDirectionWrite = 0,
    kLanDirectionRead = 1,
};

// The status byte of a vendor reply: done, busy (ask again); anything else is a refusal.
enum : std::uint8_t {
    kLanStatusDone = 0,
    kLanStatusBusy = 2,
};

// Kind, code and direction (or status) in front of a vendor payload's data.
inline constexpr std::size_t kLanVendorHeaderSize = 4;
inline constexpr std::size_t kLanVendorReadPayloadSize = 6;
// Frame sizes around a vendor payload's data and a bulk payload's data.
inline constexpr std::size_t kLanVendorFrameOverhead = kLanFrameOverhead + kLanVendorHeaderSize;
inline constexpr std::size_t kLanBulkFrameOverhead = kLanFrameOverhead + 1;
// The most data one vendor request or reply carries, and one bulk-write chunk.
inline constexpr std::size_t kLanMaxVendorData = kLanMaxFrameSize - kLanVendorFrameOverhead;
inline constexpr std::size_t kLanMaxBulkChunk = kLanMaxFrameSize - kLanBulkFrameOverhead;

// The checksum byte for a frame whose other bytes sum (8-bit) to sum.
inline constexpr std::uint8_t LanChecksumFor(std::uint8_t sum)
{
    return static_cast<std::uint8_t>(0xFF - sum);
}

inline std::uint8_t LanByteSum(const std::uint8_t* bytes, std::size_t size)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    return sum;
}

// The payload of a vendor request or reply: kind 0, the code high byte first, the direction of a
// request or the status of a reply, then the data.
inline std::vector<std::uint8_t> BuildLanVendorPayload(std::uint16_t code, std::uint8_t directionOrStatus,
                                                       const std::uint8_t* data = nullptr, std::size_t size = 0)
{
    std::vector<std::uint8_t> payload{kLanKindVendor, static_cast<std::uint8_t>(code >> 8),
                                      static_cast<std::uint8_t>(code), directionOrStatus};
    payload.insert(payload.end(), data, data + size);
    return payload;
}

// The payload of a bulk request or reply: its kind, then the data.
inline std::vector<std::uint8_t> BuildLanBulkPayload(std::uint8_t kind, const std::uint8_t* data = nullptr,
                                                     std::size_t size = 0)
{
    std::vector<std::uint8_t> payload{kind};
    payload.insert(payload.end(), data, data + size);
    return payload;
}

// The frame around a payload (at most kLanMaxFrameSize - kLanFrameOverhead bytes).
inline std::vector<std::uint8_t> BuildLanFrame(const std::uint8_t* payload, std::size_t size)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(size + kLanFrameOverhead);
    frame.push_back(kLanFrameStart);
    frame.push_back(static_cast<std::uint8_t>(size >> 8));
    frame.push_back(static_cast<std::uint8_t>(size));
    frame.insert(frame.end(), payload, payload + size);
    frame.push_back(LanChecksumFor(LanByteSum(frame.data(), frame.size())));
    return frame;
}

inline std::vector<std::uint8_t> BuildLanFrame(const std::vector<std::uint8_t>& payload)
{
    return BuildLanFrame(payload.data(), payload.size());
}

// The payload length a frame's header gives.
inline std::size_t LanPayloadLength(const std::uint8_t* frame)
{
    return static_cast<std::size_t>(frame[1]) << 8 | frame[2];
}

// True for a whole frame: at least the overhead, as long as its length field says, and summing to
// 0xFF. The start byte is not looked at.
inline bool IsValidLanFrame(const std::uint8_t* frame, std::size_t size)
{
    return size >= kLanFrameOverhead && LanPayloadLength(frame) + kLanFrameOverhead == size &&
           LanByteSum(frame, size) == 0xFF;
}
