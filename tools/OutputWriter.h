// Where a command writes its output: standard output ("-") or a file, with the same rules
// for every command that writes one.
#pragma once

#include "tools/ReplacementFile.h"

#include <ostream>
#include <string>
#include <string_view>

namespace quorvia {

// - Standard output: each Write goes out at once (flushed), so a reader sees it as it comes.
// - A regular file, or a name not yet taken: written as a hidden file beside it and renamed
//   into place by Finish, so a file not written whole (a full disk, a stop) leaves the old
//   one untouched. When the folder refuses new files but the file itself is writable, the
//   file is written in place instead.
// - A FIFO or a device, or /dev/stdout: written directly.
// The file is created at the first Write: an output never written is never created.
// A reader that went away ends the writing quietly with kExitClosedPipe; any other failure is
// said once on `err` as "COMMAND: cannot write 'PATH': REASON" (or "... the output: ...") and
// gives kExitUsage. Nothing is written after a failure. Main thread only.
class OutputWriter {
public:
    // `command` prefixes messages; `path` is "-" for `standard`.
    OutputWriter(std::string_view command, std::string path, std::ostream &standard, std::ostream &err);
    ~OutputWriter();
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    // Names standard output in messages by `what` ("the summary") instead of "the output".
    void SetStandardName(std::string what) { standardName_ = std::move(what); }

    // 0, kExitClosedPipe or kExitUsage (said); the same status from the first failure on.
    int Write(std::string_view bytes);
    // Puts a file in place (nothing to do for standard output or a device). Returns the
    // status of the writing, or of closing and renaming. Without Finish, a new file is removed.
    int Finish();

    int Status() const { return status_; }
    bool IsStandard() const { return path_ == "-"; }
    const std::string &Path() const { return path_; }

private:
    int Open();
    int WriteDescriptor(std::string_view bytes);
    int Fail(int error);

    const std::string command_;
    const std::string path_;
    std::ostream &standard_;
    std::ostream &err_;
    std::string standardName_ = "the output";
    ReplacementFile replacement_;
    int fd_ = -1;         // the descriptor written: the new file's, a device's, or 1 or 2
    bool ownsFd_ = false; // a device or an in-place file we opened
    bool opened_ = false;
    int status_ = 0;
};

} // namespace quorvia
