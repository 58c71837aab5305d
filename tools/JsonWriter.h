// JSON text of the tool's outputs (decode --json, pages --json, streams --json): strings
// escaped one way, and the pieces every object line is made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvia {

// One character of a JSON string: '"' and '\\' escaped, the control characters U+0000-U+001F
// and U+007F-U+009F as \u00xx, anything else as UTF-8.
void AppendJsonChar(std::string &out, char32_t c);

// A JSON string of UTF-8 text, quoted; the text's bytes pass through but for the escapes
// above (a C1 control, two bytes in UTF-8, becomes \u0080-\u009f).
void AppendJsonText(std::string &out, std::string_view utf8);

// A JSON string of bytes, quoted, byte b as U+00bb: a reader gets the bytes back by encoding
// the string as Latin-1.
void AppendJsonBytes(std::string &out, std::string_view bytes);

// A JSON string of bytes in a single-byte character set, quoted, each byte mapped to its
// character by `decode`.
template <typename Decode>
void AppendJsonDecoded(std::string &out, std::string_view bytes, Decode decode)
{
    out += '"';
    for (const char byte : bytes)
        AppendJsonChar(out, decode(static_cast<unsigned char>(byte)));
    out += '"';
}

// `text` as a quoted JSON string (AppendJsonText).
std::string JsonText(std::string_view utf8);

inline const char *JsonBool(bool value) { return value ? "true" : "false"; }

} // namespace quorvia
