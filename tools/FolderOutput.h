// A folder that a command fills with files, none of them written through a link or into
// anything but a new regular file.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace quorvia {

// The folder is the one the user named, a link to a folder included (as cp and tar do); inside
// it, each file is written as a new hidden file, opened relative to the folder, and renamed
// over its name. A link, FIFO or device planted under a name is replaced itself, never
// followed, opened or waited on; a file not written whole leaves the old one untouched.
class FolderOutput {
public:
    FolderOutput() = default;
    ~FolderOutput();
    FolderOutput(const FolderOutput &) = delete;
    FolderOutput &operator=(const FolderOutput &) = delete;

    // Before the input is read: true when `folder` could be used, as a writable folder or as a
    // new one under a writable folder. Creates nothing. False after saying why on `err`.
    static bool Check(std::string_view command, const std::string &folder, std::ostream &err);

    // Creates `folder` (and its parents) when missing and opens it. False after saying why.
    bool Open(std::string_view command, const std::string &folder, std::ostream &err);

    // True when the entry `name` of the folder is the very file `file` (no link followed).
    bool Holds(const std::string &name, const struct stat &file) const;

    // Writes `bytes` as the file `name` of the folder; 0 or the errno of what failed.
    int Write(const std::string &name, std::string_view bytes);

private:
    int dir_ = -1;
};

} // namespace quorvia
