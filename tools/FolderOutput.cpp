// A folder that a command fills with files.
#include "tools/FolderOutput.h"

#include "tools/OutputTarget.h"
#include "tools/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace quorvia {

namespace fs = std::filesystem;

FolderOutput::~FolderOutput()
{
    if (dir_ >= 0)
        ::close(dir_);
}

bool FolderOutput::Check(std::string_view command, const std::string &folder, std::ostream &err)
{
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
        err << command << ": '" << folder << "' is not a folder\n";
        return false;
    }
    // The folder itself, or the nearest folder above it that exists: there the new ones go.
    fs::path existing = fs::absolute(folder, error);
    while (!existing.empty() && !fs::exists(existing, error) && existing != existing.parent_path())
        existing = existing.parent_path();
    if (!fs::is_directory(existing, error)) {
        err << command << ": cannot create the folder '" << folder << "': " << std::strerror(ENOTDIR) << "\n";
        return false;
    }
    if (::access(existing.c_str(), W_OK | X_OK) != 0) {
        const int why = errno;
        if (fs::equivalent(existing, folder, error))
            err << command << ": cannot write into the folder '" << folder << "': " << std::strerror(why) << "\n";
        else
            err << command << ": cannot create the folder '" << folder << "': " << std::strerror(why) << "\n";
        return false;
    }
    return true;
}

bool FolderOutput::Open(std::string_view command, const std::string &folder, std::ostream &err)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        err << command << ": cannot create the folder '" << folder << "': " << error.message() << "\n";
        return false;
    }
    dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        err << command << ": cannot open the folder '" << folder << "': " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

bool FolderOutput::Holds(const std::string &name, const struct stat &file) const
{
    struct stat entry {};
    return ::fstatat(dir_, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(entry, file);
}

int FolderOutput::Write(const std::string &name, std::string_view bytes)
{
    // An old regular file keeps its permissions; anything else under the name is no file of ours.
    struct stat old {};
    const bool regular = ::fstatat(dir_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    ReplacementFile file;
    if (const int error = file.Create(dir_, name, regular ? &old : nullptr); error != 0)
        return error;
    if (const int error = file.Write(bytes.data(), bytes.size()); error != 0)
        return error;
    if (const int error = file.Commit(); error != 0) {
        file.Discard();
        return error;
    }
    return 0;
}

} // namespace quorvia
