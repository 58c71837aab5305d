// Where `quorvia capture` writes its packets, so that no output ever holds a cut packet and
// an existing file is replaced only by a capture that ran.
#pragma once

#include "tools/ReplacementFile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quorvia {

// Three kinds of output:
// - A regular file (or a name not yet taken) is written as a new hidden file beside it,
//   ".NAME.quorvia-PID-N", renamed over NAME by Finish. A reader of NAME sees the previous
//   file, if any, until the capture ends, then the new one whole. When the folder does not
//   let us create that file but NAME exists and is writable, NAME itself is written, emptied
//   only by Begin.
// - A FIFO, a character device or standard output (also as /dev/stdout) is written directly.
// - A stream that is no descriptor (a test's string stream) is written through.
// Writes are whole batches of whole packets. A write error leaves a regular file cut back to
// its last whole packet; a write to a pipe or FIFO never goes in pieces that split a packet.
// Main thread only.
class CaptureOutput {
public:
    // How long writing may go on without progress once a stop was requested.
    static constexpr std::chrono::milliseconds kStopGrace{1000};

    // Prepares the output named `path`; "-" is `standard`. Creates nothing that anyone could
    // mistake for the output, but may block while a FIFO waits for its reader. Null, with
    // `error` saying why, when it cannot be opened.
    static std::unique_ptr<CaptureOutput> Open(const std::string &path, std::ostream &standard, std::string &error);

    // Removes the new file unless Finish renamed it.
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput &) = delete;
    CaptureOutput &operator=(const CaptureOutput &) = delete;

    // Once capture runs: empties a file written in place. False on failure (Error()).
    bool Begin();
    // Writes whole packets. Blocks while a pipe or FIFO is full, but once `stop_fd` (see
    // ConsoleLoop::StopFd; -1 for none) turns readable it waits at most kStopGrace for the
    // output to move, then gives up (Stuck()). False on failure or giving up; no later write
    // is attempted then.
    bool Write(std::string_view packets, int stop_fd);
    // Puts the capture in place: closes the output and renames the new file over the old,
    // also after a write error. False when closing or renaming failed; after a failed rename
    // TempPath() names the file that holds the capture and RenameError() says why.
    bool Finish();

    // "'NAME'" or "standard output", for messages.
    const std::string &Name() const { return name_; }
    // errno of the failure; 0 when none (or when the output only got stuck).
    int Error() const { return error_; }
    bool Stuck() const { return stuck_; }
    // A regular file, which keeps only whole packets even after a write error.
    bool IsFile() const { return regular_; }
    // The new file's path while it is not yet renamed; empty for other kinds.
    const std::string &TempPath() const;
    int RenameError() const { return renameError_; }
    std::uint64_t BytesWritten() const { return written_; }

private:
    enum class Kind { Replace, InPlace, Direct, Stream };

    CaptureOutput(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    bool WriteRegular(std::string_view bytes);
    bool WritePolled(std::string_view bytes, int stop_fd);
    bool Fail(int error);
    void TrimToWholePackets();

    const Kind kind_;
    const std::string name_;
    int fd_ = -1;
    bool owned_ = false;   // fd_ is ours to close
    bool regular_ = false; // fd_ is a regular file: no poll, trimmed on error
    std::ostream *stream_ = nullptr;
    std::unique_ptr<ReplacementFile> replacement_; // of Kind::Replace
    bool failed_ = false, stuck_ = false;
    int error_ = 0, renameError_ = 0;
    std::uint64_t written_ = 0;
    std::optional<std::chrono::steady_clock::time_point> giveUp_;
};

} // namespace quorvia
