// Captions as subtitle files: SubRip (SRT) and WebVTT, optionally with the page's colours.
#pragma once

#include "service/Caption.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvia::render {

enum class SubtitleFormat { Srt, WebVtt };

// "srt" or "vtt" (also "webvtt"); nullopt for anything else.
std::optional<SubtitleFormat> ParseSubtitleFormat(std::string_view name);

struct SubtitleOptions {
    SubtitleFormat format = SubtitleFormat::Srt;
    // Foreground colours of the spans: <font color="#RRGGBB"> in SRT, <c.yellow> classes
    // (defined in a STYLE block) in WebVTT. White, the default colour, is left unmarked.
    bool colours = false;
};

// Writes one file's worth of cues, caption by caption, so that a live source can write each
// as soon as it ends. Cues are numbered from 1 in SRT. Text is UTF-8 with <, > and & escaped.
class SubtitleWriter {
public:
    explicit SubtitleWriter(const SubtitleOptions &options) : options_(options) {}

    // What the file begins with: nothing for SRT, the WEBVTT line (and the STYLE block for
    // colours) for WebVTT.
    std::string Begin() const;
    // One cue, ending with its blank line. Times before 0 are written as 0.
    std::string Cue(const service::Caption &caption);

    std::uint64_t Cues() const { return cues_; }

private:
    SubtitleOptions options_;
    std::uint64_t cues_ = 0;
};

// "HH:MM:SS,mmm" (SRT) or "HH:MM:SS.mmm" (WebVTT) of `microseconds`, rounded to the
// millisecond; hours take more digits past 99.
std::string SubtitleTime(std::int64_t microseconds, SubtitleFormat format);

} // namespace quorvia::render
