// The Hamming 24/18 names the service's tests and fuzzer know; the code is the codec's.
#pragma once

#include "codec/TeletextCodec.h"

#include <cstdint>

namespace quorvia::tables {

using codec::kHamming2418Bytes;
using codec::kHamming2418Fix;
using codec::kTripletDataBits;
using codec::TripletBit;
using codec::TripletData;
using codec::TripletParities;

constexpr std::uint32_t Hamming2418Codeword(std::uint32_t data) { return codec::Hamming2418Encode(data); }
constexpr std::int32_t DecodeHamming2418(const unsigned char *bytes) { return codec::Hamming2418Decode(bytes); }

} // namespace quorvia::tables
