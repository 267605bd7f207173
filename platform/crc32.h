#pragma once
// CRC-32 with the polynomial of zlib: how images and traced hand-overs are told apart.

#include <cstddef>
#include <cstdint>
#include <vector>

// The CRC-32 of the bytes, continued from the CRC-32 of the bytes before them (0 to begin).
std::uint32_t Crc32(const void* bytes, std::size_t size, std::uint32_t previous = 0);
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes);
