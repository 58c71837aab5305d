// A page with every cell in use, for the drawing benchmarks: text in changing colours with
// page numbers, every fourth row mosaics, a double-height row, a flashing row.
#pragma once

#include "service/PageGrid.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvia::bench {

inline service::PageGrid BusyPage(std::u32string_view text = U"Grüße 101 Ελλάδα 202 Привет 303 <&> £4 ")
{
    service::PageGrid grid;
    grid.page = 0x100;
    for (int row = 0; row < service::kRows; ++row) {
        for (int column = 0; column < service::kColumns; ++column) {
            service::Cell &cell = grid.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            cell.foreground = static_cast<service::Colour>((row + column / 8) % 7 + 1);
            cell.background = static_cast<service::Colour>(row % 3 == 0 ? 4 : 0);
            cell.flash = row == 20;
            if (row % 4 == 3) {
                cell.mosaic = true;
                cell.mosaicBits = static_cast<std::uint8_t>((row * 40 + column) % 64);
                cell.separated = column % 2;
            } else {
                cell.ch = text[static_cast<std::size_t>(column) % text.size()];
            }
            if (row == 5) {
                cell.size = service::CellSize::DoubleHeight;
                cell.part = service::CellPart::Top;
                service::Cell below = cell;
                below.part = service::CellPart::Bottom;
                grid.cells[6][static_cast<std::size_t>(column)] = below;
            }
        }
    }
    return grid;
}

} // namespace quorvia::bench
