#pragma once
// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320), bit by bit: a reference the
// simulated machine's table-driven one and the images' headers are checked against.

#include <cstddef>
#include <cstdint>
#include <span>

inline std::uint32_t ReferenceCrc32(std::span<const std::byte> bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::byte value : bytes) {
        crc ^= std::to_integer<std::uint32_t>(value);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline std::uint32_t ReferenceCrc32(const std::uint8_t* data, std::size_t size)
{
    return ReferenceCrc32(std::as_bytes(std::span(data, size)));
}
