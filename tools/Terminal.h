// Whether a tool's output stream ends at a terminal.
#pragma once

#include <ostream>

namespace quorvia {

// True when `stream` is std::cout or std::cerr/std::clog and that descriptor is a terminal;
// any other stream (a file, a string stream in a test) is not.
bool IsTerminal(const std::ostream &stream);

} // namespace quorvia
