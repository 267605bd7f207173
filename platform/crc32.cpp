/*
 * Computes CRC-32 a byte at a time from a 256-entry table, built on the first call and shared by
 * later ones.
 */
#include "platform/crc32.h"

#include <array>

namespace {

std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            // Bits leave at the low end, so the polynomial constant is the bit-reversed form.
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

} // namespace

std::uint32_t Crc32(const void* bytes, std::size_t size, std::uint32_t previous)
{
    static const std::array<std::uint32_t, 256> kTable = MakeCrcTable();
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // Undoes the closing inversion of the previous result, so chained calls equal one call over
    // the joined bytes.
    std::uint32_t crc = previous ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes)
{
    return Crc32(bytes.data(), bytes.size());
}
