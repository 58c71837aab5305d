// The `quorvia` tool's subcommand dispatcher.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorvia {

// Every subcommand has this shape: `args` are the words after its name, binary or page output
// goes to `out`, messages to `err`, and the result is the exit status. Main thread only.
using Subcommand = int (*)(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// Runs the subcommand named by args[0]; "--help" (or no arguments, then on `err` with
// status 2) lists them.
int RunQuorvia(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace quorvia
