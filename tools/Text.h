// Text of the tool's messages and outputs: characters of other encodings, counted words.
// (UTF-8 is appended by render::AppendUtf8, the one encoder of the project.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvia {

// The character of byte `b` in Windows code page 1254 (Turkish), the encoding of the
// decoder's messages; U+FFFD for the bytes it leaves undefined.
char32_t FromCp1254(unsigned char b);

// "1 packet", "2 packets": `count` and `one` or `many`.
std::string Plural(std::uint64_t count, std::string_view one, std::string_view many);
// Plural with `many` made by adding "s" to `one`.
std::string Plural(std::uint64_t count, std::string_view one);

} // namespace quorvia
