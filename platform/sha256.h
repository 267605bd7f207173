#pragma once
// SHA-256 (FIPS 180-4) of a byte string.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::byte> bytes);
