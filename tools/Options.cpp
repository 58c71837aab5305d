// Parsing of shared option values.
#include "tools/Options.h"

#include <cmath>

namespace quorvia {

std::optional<std::int32_t> ParseMask(std::string_view text)
{
    std::uint32_t value = 0;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    // from_chars would take a sign after the prefix; a mask has none.
    if (hex && text.size() > 2 && (text[2] == '-' || text[2] == '+'))
        return std::nullopt;
    if (!ParseWhole(hex ? text.substr(2) : text, hex ? 16 : 10, value))
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::chrono::steady_clock::duration> ParseSeconds(std::string_view text)
{
    double seconds = 0;
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || at != end)
        return std::nullopt;
    // Beyond about thirty years the duration would overflow; nobody means that.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace quorvia
