// Parsing of the option values the quorvia subcommands share.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace quorvia {

// The whole of `text` as a number in `base`; false for an empty text or anything left over.
template <typename T>
bool ParseWhole(std::string_view text, int base, T &value)
{
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, base);
    return !text.empty() && error == std::errc() && at == end;
}

// A 32-bit line mask in decimal or 0x hexadecimal.
std::optional<std::int32_t> ParseMask(std::string_view text);

// A plain decimal number of seconds above 0 (fractions allowed), at most 1e9 so that the
// duration cannot overflow.
std::optional<std::chrono::steady_clock::duration> ParseSeconds(std::string_view text);

} // namespace quorvia
