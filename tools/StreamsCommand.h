// `quorvia streams`: lists the Teletext streams of an MPEG transport stream.
#pragma once

#include "tools/QuorviaCommands.h"

#include <ostream>
#include <string>
#include <vector>

namespace quorvia {

extern const Command kStreamsCommand;

// Main thread. `args` are the words after "streams"; the list goes to `out`, messages to
// `err`. Returns the process exit status.
int RunStreams(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace quorvia
