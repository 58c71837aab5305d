// SubRip and WebVTT cues of captions.
#include "render/SubtitleWriter.h"

#include "render/CellText.h"
#include "render/Palette.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quorvia::render {

namespace {

constexpr std::array<std::string_view, 8> kClassNames = {"black", "red",     "green", "yellow",
                                                         "blue",  "magenta", "cyan",  "white"};

std::string_view ClassName(service::Colour colour) { return kClassNames[static_cast<std::size_t>(colour)]; }

std::string HexColour(service::Colour colour)
{
    const Rgb rgb = ToRgb(colour);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    return text;
}

// Both formats read markup in cue text: a caption's own <, > and & must stay text.
void AppendEscaped(std::string &out, std::u32string_view text)
{
    for (const char32_t ch : text) {
        switch (ch) {
        case U'&': out += "&amp;"; break;
        case U'<': out += "&lt;"; break;
        case U'>': out += "&gt;"; break;
        default: AppendUtf8(out, ch); break;
        }
    }
}

} // namespace

std::optional<SubtitleFormat> ParseSubtitleFormat(std::string_view name)
{
    if (name == "srt")
        return SubtitleFormat::Srt;
    if (name == "vtt" || name == "webvtt")
        return SubtitleFormat::WebVtt;
    return std::nullopt;
}

std::string SubtitleTime(std::int64_t microseconds, SubtitleFormat format)
{
    const std::int64_t ms = microseconds <= 0 ? 0 : (microseconds + 500) / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  format == SubtitleFormat::Srt ? ',' : '.', static_cast<long long>(ms % 1000));
    return text;
}

std::string SubtitleWriter::Begin() const
{
    if (options_.format == SubtitleFormat::Srt)
        return {};
    std::string out = "WEBVTT\n\n";
    if (options_.colours) {
        out += "STYLE\n";
        for (int c = 0; c < 8; ++c) {
            const auto colour = static_cast<service::Colour>(c);
            out += "::cue(.";
            out += ClassName(colour);
            out += ") { color: " + HexColour(colour) + "; }\n";
        }
        out += "\n";
    }
    return out;
}

std::string SubtitleWriter::Cue(const service::Caption &caption)
{
    const SubtitleFormat format = options_.format;
    std::string out;
    ++cues_;
    if (format == SubtitleFormat::Srt)
        out += std::to_string(cues_) + "\n";
    out += SubtitleTime(caption.start, format) + " --> " + SubtitleTime(std::max(caption.end, caption.start), format);
    out += "\n";
    for (const service::CaptionLine &line : caption.lines) {
        for (const service::CaptionSpan &span : line.spans) {
            const bool marked = options_.colours && span.foreground != service::Colour::White;
            if (!marked) {
                AppendEscaped(out, span.text);
            } else if (format == SubtitleFormat::Srt) {
                out += "<font color=\"" + HexColour(span.foreground) + "\">";
                AppendEscaped(out, span.text);
                out += "</font>";
            } else {
                out += "<c.";
                out += ClassName(span.foreground);
                out += ">";
                AppendEscaped(out, span.text);
                out += "</c>";
            }
        }
        out += "\n";
    }
    out += "\n";
    return out;
}

} // namespace quorvia::render
