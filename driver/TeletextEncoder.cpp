// Teletext packet encoder.
#include "driver/TeletextEncoder.h"

#include <stdexcept>

namespace quorvia::teletext_encoder {

namespace {

unsigned Bit(unsigned value, int n) { return (value >> n) & 1U; }

std::string Text(std::string_view text, std::size_t width)
{
    std::string out(width, static_cast<char>(OddParity(' ')));
    for (std::size_t i = 0; i < width && i < text.size(); ++i)
        out[i] = static_cast<char>(OddParity(static_cast<unsigned char>(text[i])));
    return out;
}

} // namespace

std::uint8_t Hamming84(unsigned nibble)
{
    const unsigned d1 = Bit(nibble, 0), d2 = Bit(nibble, 1), d3 = Bit(nibble, 2), d4 = Bit(nibble, 3);
    const unsigned p1 = 1 ^ d1 ^ d3 ^ d4;
    const unsigned p2 = 1 ^ d1 ^ d2 ^ d4;
    const unsigned p3 = 1 ^ d1 ^ d2 ^ d3;
    // P4 makes the whole byte odd.
    const unsigned p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
    return static_cast<std::uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7);
}

std::uint8_t OddParity(unsigned character)
{
    const unsigned seven = character & 0x7F;
    unsigned ones = 0;
    for (int n = 0; n < 7; ++n)
        ones += Bit(seven, n);
    return static_cast<std::uint8_t>(ones % 2 == 1 ? seven : seven | 0x80);
}

std::string Address(int magazine, int row)
{
    if (magazine < 1 || magazine > 8 || row < 0 || row > 31)
        throw std::invalid_argument("teletext address out of range: magazine " + std::to_string(magazine) +
                                    ", row " + std::to_string(row));
    const unsigned m = static_cast<unsigned>(magazine) & 7U;
    const unsigned r = static_cast<unsigned>(row);
    return {static_cast<char>(Hamming84(m | (r & 1U) << 3)), static_cast<char>(Hamming84(r >> 1))};
}

std::string Header(int magazine, unsigned page, unsigned subcode, const HeaderControl &c, std::string_view text)
{
    std::string packet = Address(magazine, 0);
    const unsigned nibbles[8] = {
        page & 0xF,
        (page >> 4) & 0xF,
        subcode & 0xF,
        ((subcode >> 4) & 0x7) | unsigned{c.erase} << 3,
        (subcode >> 8) & 0xF,
        ((subcode >> 12) & 0x3) | unsigned{c.news} << 2 | unsigned{c.subtitle} << 3,
        unsigned{c.suppress_header} | unsigned{c.update} << 1 | unsigned{c.interrupted_sequence} << 2 |
            unsigned{c.inhibit_display} << 3,
        unsigned{c.magazine_serial} | (c.national_option & 0x7) << 1,
    };
    for (unsigned nibble : nibbles)
        packet += static_cast<char>(Hamming84(nibble));
    packet += Text(text, 32);
    return packet;
}

std::string Row(int magazine, int row, std::string_view text) { return Address(magazine, row) + Text(text, 40); }

std::string RawPacket(int magazine, int row, std::string_view data)
{
    std::string packet = Address(magazine, row);
    packet.append(data.substr(0, 40));
    packet.resize(42, '\0');
    return packet;
}

} // namespace quorvia::teletext_encoder
