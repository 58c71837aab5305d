// A new file that replaces another only once it is written whole.
#pragma once

#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvia {

// The hidden file ".NAME.quorvia-PID-N" beside NAME, renamed over NAME by Commit. A reader of
// NAME sees the old file, if any, until then, and the new one whole after. The new file is
// always created afresh (never through a link, never an existing file), so a link, FIFO or
// device planted under the hidden name cannot redirect or block the writing; the rename then
// replaces NAME itself, a link or FIFO included, never what a link points to.
// Dropped uncommitted, it is removed.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Creates the new file for `name`, relative to the folder `dir` (AT_FDCWD: the current
    // one). It takes the permissions of `existing` when given, else 0666 and the umask, as a
    // file the shell creates. 0, or the errno of the creation.
    int Create(int dir, const std::string &name, const struct stat *existing = nullptr);

    // The new file's descriptor while it is open; -1 before Create and after Close.
    int Fd() const { return fd_; }
    // The new file's path (relative to the folder) until it is renamed; empty before Create
    // and after a successful Commit.
    const std::string &TempPath() const { return temp_; }

    // Writes all of `bytes`; 0 or the errno of the failure.
    int Write(const char *data, std::size_t size);
    // Closes the new file; 0 or the errno of the close (the data may not have reached the disk).
    int Close();
    // Closes and renames the new file over NAME; 0 or errno. After a failed rename the new
    // file stays (TempPath() says where), since it may hold what the caller cannot write again.
    int Commit();
    // Closes and removes the new file.
    void Discard();

private:
    int dir_ = AT_FDCWD;
    int fd_ = -1;
    std::string name_, temp_;
    bool kept_ = false; // a failed rename: the file stays for the user
};

} // namespace quorvia
