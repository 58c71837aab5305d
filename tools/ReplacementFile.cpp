// A new file that replaces another only once it is written whole.
#include "tools/ReplacementFile.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace quorvia {

ReplacementFile::~ReplacementFile()
{
    if (!kept_)
        Discard();
}

int ReplacementFile::Create(int dir, const std::string &name, const struct stat *existing)
{
    Discard();
    dir_ = dir;
    name_ = name;
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    static unsigned serial = 0;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string temp = folder + "." + base + ".quorvia-" + std::to_string(::getpid()) + "-" +
                           std::to_string(++serial);
        // O_EXCL: a name someone planted, as a link to elsewhere, is never opened.
        fd_ = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            temp_ = std::move(temp);
            if (existing != nullptr)
                ::fchmod(fd_, existing->st_mode & 07777);
            return 0;
        }
        error = errno;
    }
    return error;
}

int ReplacementFile::Write(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd_, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : EIO;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

int ReplacementFile::Close()
{
    if (fd_ < 0)
        return 0;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

int ReplacementFile::Commit()
{
    if (const int error = Close(); error != 0)
        return error;
    if (temp_.empty())
        return EBADF;
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) {
        kept_ = true;
        return errno;
    }
    temp_.clear();
    return 0;
}

void ReplacementFile::Discard()
{
    Close();
    if (!temp_.empty())
        ::unlinkat(dir_, temp_.c_str(), 0);
    temp_.clear();
    kept_ = false;
}

} // namespace quorvia
