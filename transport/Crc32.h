// The CRC32 that guards PSI sections (polynomial 0x04C11DB7, most significant bit first).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvia::transport {

namespace detail {
constexpr std::array<std::uint32_t, 256> MakeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[byte] = crc;
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();
} // namespace detail

// CRC of `bytes` from 0xFFFFFFFF, without final inversion. A section followed by its own CRC
// gives 0.
constexpr std::uint32_t Crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes)
        crc = (crc << 8) ^ detail::kCrc32Table[((crc >> 24) ^ static_cast<std::uint8_t>(c)) & 0xFF];
    return crc;
}

} // namespace quorvia::transport
