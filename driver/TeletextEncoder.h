// Builds Teletext packets as a broadcaster sends them: Hamming 8/4 addresses and header
// bytes, odd-parity text. Used by the stand-in drivers and by tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvia::teletext_encoder {

// Hamming 8/4 codeword of a 4-bit value, first-transmitted bit in bit 0 (data bits in
// bits 1, 3, 5 and 7).
std::uint8_t Hamming84(unsigned nibble);
// The 7-bit character with bit 7 set or cleared so that the byte has odd parity.
std::uint8_t OddParity(unsigned character);

// The two address bytes of a packet. `magazine` is 1 to 8 (8 is sent as 0); `row` 0 to 31.
std::string Address(int magazine, int row);

struct HeaderControl {
    bool erase = false;          // C4
    bool news = false;           // C5
    bool subtitle = false;       // C6
    bool suppress_header = false; // C7
    bool update = false;         // C8
    bool interrupted_sequence = false; // C9
    bool inhibit_display = false; // C10
    bool magazine_serial = false; // C11
    unsigned national_option = 0; // C12..C14, 3 bits
};

// A page header (row 0) of 42 bytes. `page` is the two page digits as 0x00..0xFF (tens in
// the high nibble), `subcode` 14 bits (0x0000..0x3F7F as sent), `text` the 32 display
// characters of columns 8..39 (padded with spaces, parity added here).
std::string Header(int magazine, unsigned page, unsigned subcode, const HeaderControl &control,
                   std::string_view text);

// A display row (1..24) or any other row of 42 bytes: 40 characters, padded with spaces,
// parity added here.
std::string Row(int magazine, int row, std::string_view text);

// A packet whose 40 data bytes are taken as given (no parity added), for rows 26..31 and
// for deliberately broken packets.
std::string RawPacket(int magazine, int row, std::string_view data);

} // namespace quorvia::teletext_encoder
