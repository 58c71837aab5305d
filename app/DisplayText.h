// How the window shows Teletext bytes: one readable character per byte, never a line break.
#pragma once

#include <QString>

#include <string_view>

namespace quorvia {

// Maps each byte to one character, so a 42-byte packet is always 42 characters and a page
// row 40:
// - bit 7 is dropped first: on air it is the odd-parity bit of a text byte, and both raw
//   packets and magazine 8 rows still carry it;
// - 0x00 to 0x1F become a space: they are spacing attributes (colours, graphics, flash,
//   size), which a Teletext set shows as a blank cell; this also covers zero bytes, CR and LF,
//   which would otherwise cut or split the memo line;
// - 0x7F becomes U+25A0 (a solid block), the cell the Teletext character sets draw for it;
// - 0x20 to 0x7E are shown as ASCII.
QString DisplayText(std::string_view bytes);

} // namespace quorvia
