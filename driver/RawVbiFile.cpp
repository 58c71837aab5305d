// Raw VBI recording: open checks and frame reads.
#include "driver/RawVbiFile.h"

#include "signal/RawVbiFormat.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvia {

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

} // namespace

RawVbiFile::RawVbiFile(int fd, std::string path, std::uint64_t frames, std::uint64_t trailing)
    : fd_(fd), path_(std::move(path)), frames_(frames), trailing_(trailing)
{
}

RawVbiFile::~RawVbiFile() { ::close(fd_); }

bool RawVbiFile::Claims(std::string_view path)
{
    if (path.size() < 4)
        return false;
    const std::string_view suffix = path.substr(path.size() - 4);
    static constexpr std::string_view kSuffix = ".vbi";
    for (std::size_t i = 0; i < kSuffix.size(); ++i) {
        char c = suffix[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i])
            return false;
    }
    return true;
}

std::unique_ptr<RawVbiFile> RawVbiFile::Open(const std::string &path, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open raw VBI file '" + path + "': " + Reason(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = "cannot read raw VBI file '" + path + "': " + Reason(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "cannot play '" + path + "' as raw VBI: not a regular file";
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t frames = size / signal::kFrameSize;
    if (frames == 0) {
        error = "cannot play raw VBI file '" + path + "': it holds no whole frame of " +
                std::to_string(signal::kFrameSize) + " bytes (32 lines of 2048 samples), only " +
                std::to_string(size) + " bytes";
        ::close(fd);
        return nullptr;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return std::unique_ptr<RawVbiFile>(new RawVbiFile(fd, path, frames, size % signal::kFrameSize));
}

bool RawVbiFile::ReadFrame(std::uint64_t index, std::string &frame, std::string &error) const
{
    frame.resize(signal::kFrameSize);
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t got = ::pread(fd_, frame.data() + done, frame.size() - done,
                                    static_cast<off_t>(index * signal::kFrameSize + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot read raw VBI file '" + path_ + "': " + Reason(errno);
            return false;
        }
        if (got == 0) {
            error = "raw VBI file '" + path_ + "' was cut short while playing: frame " + std::to_string(index) +
                    " is no longer there";
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace quorvia
