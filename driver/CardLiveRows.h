// The parts of the built-in card that a page file cannot hold: rows that change from pass to
// pass (the weather map's temperatures, prices, travel news, the German weather, the pass
// counter, subtitles) and the accents of the French page, sent as X/26 enhancements. The rest
// of every page is text in driver/card/*.tti.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvia::card {

// Rows 0..25 of a page as sent; an empty entry is a row not sent.
using PageRows = std::array<std::optional<std::string>, 26>;

struct LivePart {
    unsigned page; // 0x100..0x8FF
    // Fills the page's live rows for its `visit`-th transmission (from 0).
    void (*fill)(unsigned visit, PageRows &rows);
    // The page's X/26 triplets, or null when it has none.
    std::vector<std::uint32_t> (*enhancements)();
};

// The live parts of the card, one per page that has any.
std::span<const LivePart> LiveParts();

} // namespace quorvia::card
