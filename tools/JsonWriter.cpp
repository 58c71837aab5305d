// JSON text of the tool's outputs.
#include "tools/JsonWriter.h"

#include "render/CellText.h"

namespace quorvia {

namespace {

void AppendEscape(std::string &out, char32_t c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

} // namespace

void AppendJsonChar(std::string &out, char32_t c)
{
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (IsControl(c)) {
        AppendEscape(out, c);
    } else {
        render::AppendUtf8(out, c);
    }
}

void AppendJsonText(std::string &out, std::string_view utf8)
{
    out += '"';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == 0xC2 && i + 1 < utf8.size()) {
            // U+0080-U+009F: C2 80 to C2 9F.
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next < 0xA0) {
                AppendEscape(out, next);
                ++i;
                continue;
            }
        }
        if (b < 0x80)
            AppendJsonChar(out, b);
        else
            out += static_cast<char>(b); // the rest of UTF-8 passes through
    }
    out += '"';
}

void AppendJsonBytes(std::string &out, std::string_view bytes)
{
    AppendJsonDecoded(out, bytes, [](unsigned char b) { return char32_t{b}; });
}

std::string JsonText(std::string_view utf8)
{
    std::string out;
    AppendJsonText(out, utf8);
    return out;
}

} // namespace quorvia
