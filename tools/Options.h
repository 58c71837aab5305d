// The options the quorvia subcommands share: their values' parsing, and their declaration
// on a command's parser, written once for every command that takes them.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace quorvia {

// The whole of `text` as a number in `base`; false for an empty text or anything left over.
template <typename T>
bool ParseWhole(std::string_view text, int base, T &value)
{
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, base);
    return !text.empty() && error == std::errc() && at == end;
}

// A plain decimal number: digits, an optional fraction, an optional leading minus; no
// exponent, no hexadecimal, no space around it. Every fractional option value is read so.
std::optional<double> ParseDecimal(std::string_view text);

// A 32-bit line mask in decimal or 0x hexadecimal.
std::optional<std::int32_t> ParseMask(std::string_view text);

// A number of seconds above 0 as ParseDecimal reads it, at most 1e9 so that the duration
// cannot overflow.
std::optional<std::chrono::steady_clock::duration> ParseSeconds(std::string_view text);

// Each Add function declares one option on `command` and stores its value in the variable
// given, which must outlive the parse. A value the option refuses ends the parse with a
// message that names the option and the value. The option is returned so that a command can
// state rules between its options (needs, excludes).

// --driver PATH: the capture driver; an empty path is refused.
CLI::Option *AddDriverOption(CLI::App &command, std::string &path);
// --seconds S, as ParseSeconds reads it.
CLI::Option *AddSecondsOption(CLI::App &command, std::optional<std::chrono::steady_clock::duration> &seconds);
// --odd MASK or --even MASK (`name`), as ParseMask reads it.
CLI::Option *AddMaskOption(CLI::App &command, const std::string &name, std::int32_t &mask);
// --json: one JSON object per line instead of text.
CLI::Option *AddJsonFlag(CLI::App &command, bool &json, const std::string &what);
// --fast: a raw VBI recording given as --driver is sliced straight through, not at its pace.
CLI::Option *AddFastFlag(CLI::App &command, bool &fast);
// The positional input FILE; "-" (the default) is standard input.
CLI::Option *AddInputArgument(CLI::App &command, std::string &file);

// --pid PID, as transport::ParsePid reads it.
CLI::Option *AddPidOption(CLI::App &command, std::optional<std::uint16_t> &pid);
// --lang CODE, as transport::ParseLanguage reads it: three letters, kept in lower case.
CLI::Option *AddLanguageOption(CLI::App &command, std::string &language);

} // namespace quorvia
