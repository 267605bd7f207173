/*
 * Computes a SHA-256 digest in one call over bytes held in memory. Eight 32-bit words start from a
 * fixed state, and CompressBlock folds the input's whole 64-byte blocks into them in order. The
 * remainder goes through the same step in a padded tail, after which the words are written out
 * big-endian. Nothing is kept between calls.
 */
#include "platform/sha256.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::size_t kBlockSize = 64;
// The message's length in bits closes the last block.
constexpr std::size_t kLengthFieldSize = 8;

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

using State = std::array<std::uint32_t, 8>;

std::uint32_t ReadBigEndian32(const std::byte* bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes[i]);
    }
    return value;
}

// Folds one block into the state; block must point at 64 readable bytes.
void CompressBlock(State& state, const std::byte* block)
{
    std::array<std::uint32_t, 64> schedule;
    for (std::size_t i = 0; i < 16; ++i) {
        schedule[i] = ReadBigEndian32(block + 4 * i);
    }
    // The 16 message words grow to 64, each new one from four earlier ones; the unsigned sums wrap
    // modulo 2^32, as the algorithm requires.
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            std::rotr(schedule[i - 15], 7) ^ std::rotr(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(schedule[i - 2], 17) ^ std::rotr(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }

    // This is a copy, because the incoming state is still needed for the additions after the
    // rounds.
    auto [a, b, c, d, e, f, g, h] = state;
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        // Takes f's bit where e has a 1 and g's bit where e has a 0.
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t temp1 = h + sum1 + choice + kRoundConstants[i] + schedule[i];
        const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t temp2 = sum0 + majority;
        // The shift runs from h down to a so that each variable receives its neighbour's value
        // from before this round.
        h = g;
        g = f;
        f = e;
        e = d + temp1;
        d = c;
        c = b;
        b = a;
        a = temp1 + temp2;
    }
    const State round = {a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < state.size(); ++i) {
        state[i] += round[i];
    }
}

} // namespace

Sha256Digest Sha256(std::span<const std::byte> bytes)
{
    State state = kInitialState;
    const std::size_t wholeBlocks = bytes.size() / kBlockSize;
    for (std::size_t block = 0; block < wholeBlocks; ++block) {
        CompressBlock(state, bytes.data() + block * kBlockSize);
    }

    // The rest, the 0x80 mark, zeros and the message's length in bits, big-endian: one block or two.
    std::array<std::byte, 2 * kBlockSize> tail{};
    const auto rest = bytes.subspan(wholeBlocks * kBlockSize);
    std::copy(rest.begin(), rest.end(), tail.begin());
    tail[rest.size()] = std::byte{0x80};
    // With 55 bytes left, 55 + 1 + 8 = 64 still fits one block; 56 need two. An empty rest still
    // gets a block.
    const std::size_t tailSize = rest.size() + 1 + kLengthFieldSize <= kBlockSize ? kBlockSize : 2 * kBlockSize;
    const std::uint64_t bitCount = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (std::size_t i = 0; i < kLengthFieldSize; ++i) {
        // The lowest byte goes last: 3 message bytes are 24 bits, so tail[63] becomes 0x18 and the
        // seven bytes before it stay zero.
        tail[tailSize - 1 - i] = static_cast<std::byte>(bitCount >> (8 * i));
    }
    for (std::size_t offset = 0; offset < tailSize; offset += kBlockSize) {
        CompressBlock(state, tail.data() + offset);
    }

    Sha256Digest digest;
    for (std::size_t i = 0; i < state.size(); ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            // The top byte comes first, so a word 0x6a09e667 gives 6a, 09, e6, 67.
            digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
        }
    }
    return digest;
}
