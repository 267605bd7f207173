#pragma once
// Byte strings for tests of what goes over a wire.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Bytes that change from each to the next and repeat only every 256, so a byte lost, doubled or
// moved shows.
inline Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// The bytes as upper-case hex digits, two per byte, as the simulated machine's log and umockdev's
// records write them.
inline std::string UpperHex(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        text += digits;
    }
    return text;
}

inline std::string UpperHex(const Bytes& bytes)
{
    return UpperHex(bytes.data(), bytes.size());
}
