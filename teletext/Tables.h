// Compile-time builders of the decoder's Hamming 8/4 and odd-parity tables.
#pragma once

#include <array>
#include <cstdint>

namespace quorvia::tables {

// The codeword of a 4-bit value as the slicer delivers it: first-transmitted bit in bit 0,
// protection bits P1..P4 in bits 0, 2, 4, 6 and data bits D1..D4 in bits 1, 3, 5, 7.
constexpr std::uint8_t Hamming84Codeword(unsigned nibble)
{
    const unsigned d1 = nibble & 1, d2 = (nibble >> 1) & 1, d3 = (nibble >> 2) & 1, d4 = (nibble >> 3) & 1;
    const unsigned p1 = 1 ^ d1 ^ d3 ^ d4;
    const unsigned p2 = 1 ^ d1 ^ d2 ^ d4;
    const unsigned p3 = 1 ^ d1 ^ d2 ^ d3;
    const unsigned p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4; // whole byte odd
    return static_cast<std::uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 |
                                     d4 << 7);
}

constexpr int BitCount(unsigned value)
{
    int ones = 0;
    for (; value != 0; value &= value - 1)
        ++ones;
    return ones;
}

// Entry b: the value whose codeword is b or one bit away from b, else -1. The 16 codewords
// are at least four bits apart, so at most one is that close.
constexpr std::array<std::int8_t, 256> MakeHamming84()
{
    std::array<std::int8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        table[byte] = -1;
        for (unsigned nibble = 0; nibble < 16; ++nibble)
            if (BitCount(byte ^ Hamming84Codeword(nibble)) <= 1)
                table[byte] = static_cast<std::int8_t>(nibble);
    }
    return table;
}

// Entry i: 1 when i has an odd number of one bits.
constexpr std::array<std::uint8_t, 256> MakeOddParity()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<std::uint8_t>(BitCount(byte) & 1);
    return table;
}

inline constexpr std::array<std::int8_t, 256> kHamming84 = MakeHamming84();
inline constexpr std::array<std::uint8_t, 256> kOddParity = MakeOddParity();

} // namespace quorvia::tables
