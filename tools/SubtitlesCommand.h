// `quorvia subtitles`: the captions of a Teletext subtitle page as SRT or WebVTT.
#pragma once

#include "tools/QuorviaCommands.h"

#include <ostream>
#include <string>
#include <vector>

namespace quorvia {

extern const Command kSubtitlesCommand;

// Main thread. `args` are the words after "subtitles"; the cues go to -o's file or `out`,
// messages to `err`. Returns the process exit status.
int RunSubtitles(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace quorvia
