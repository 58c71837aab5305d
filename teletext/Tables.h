// The decoder's Hamming 8/4 and odd-parity tables, by their names of old; the codes themselves
// live in the codec.
#pragma once

#include "codec/TeletextCodec.h"

#include <array>
#include <cstdint>

namespace quorvia::tables {

using codec::BitCount;
using codec::MakeOddParity;

constexpr std::uint8_t Hamming84Codeword(unsigned nibble) { return codec::Hamming84Encode(nibble); }
constexpr std::array<std::int8_t, 256> MakeHamming84() { return codec::MakeHamming84Decode(); }

inline constexpr std::array<std::int8_t, 256> kHamming84 = codec::kHamming84Decode;
inline constexpr std::array<std::uint8_t, 256> kOddParity = codec::kOddParity;

} // namespace quorvia::tables
