// Terminal detection for the tool's streams.
#include "tools/Terminal.h"

#include <iostream>

#include <unistd.h>

namespace quorvia {

bool IsTerminal(const std::ostream &stream)
{
    if (&stream == &std::cout)
        return ::isatty(STDOUT_FILENO) == 1;
    if (&stream == &std::cerr || &stream == &std::clog)
        return ::isatty(STDERR_FILENO) == 1;
    return false;
}

} // namespace quorvia
