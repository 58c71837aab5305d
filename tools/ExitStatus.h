// The exit statuses every quorvia command shares, and the rule for an output nobody reads.
#pragma once

#include <cerrno>
#include <csignal>

namespace quorvia {

inline constexpr int kExitSuccess = 0;
// Bad options or arguments; also an input or output that cannot be used at all.
inline constexpr int kExitUsage = 2;
// The reader of the output went away (`quorvia decode --json F | head -1`). A command then
// stops at once and quietly, with the status a shell shows for a process that SIGPIPE ended,
// as command-line tools do: a closed pipe is how a reader says it has seen enough.
inline constexpr int kExitClosedPipe = 128 + SIGPIPE; // ExitOnSignal(SIGPIPE)

// The status of a command that SIGINT or SIGTERM stopped, as a shell shows one the signal ended.
constexpr int ExitOnSignal(int signal) { return 128 + signal; }

// True for the errno of a write whose reader went away. The tool ignores SIGPIPE, so such a
// write fails with EPIPE; a command that sees it prints nothing and returns kExitClosedPipe.
constexpr bool IsClosedPipe(int error) { return error == EPIPE; }

} // namespace quorvia
