// `quorvia modulate`: Teletext packets as the raw VBI frames a Bt848-family card delivers, for
// testing slicers and the raw-file driver without a card.
#pragma once

#include "tools/QuorviaCommands.h"

#include <ostream>
#include <string>
#include <vector>

namespace quorvia {

extern const Command kModulateCommand;

// Main thread. `args` are the words after "modulate"; frames go to -o's file (or `out` for
// "-"), messages to `err`. Returns the process exit status.
int RunModulate(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace quorvia
