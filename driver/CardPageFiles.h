// The built-in card's page files (driver/card/*.tti), embedded at build time.
#pragma once

#include <span>
#include <string_view>

namespace quorvia::card {

struct PageFile {
    std::string_view name; // e.g. "P100.tti"
    std::string_view text;
};

// Every page file of the card, in broadcast order.
std::span<const PageFile> PageFiles();

} // namespace quorvia::card
