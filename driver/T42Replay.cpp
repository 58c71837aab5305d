// T42 replay driver.
#include "driver/T42Replay.h"

#include "driver/EmulatedCard.h"
#include "platform/CaptureProtocol.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvia {

namespace {

constexpr std::uint64_t kReadAhead = 256; // packets per read from the file

std::string Reason(int error) { return std::generic_category().message(error); }

} // namespace

T42Replay::T42Replay(int fd, std::string path, std::uint64_t packets)
    : fd_(fd), path_(std::move(path)), packets_(packets)
{
}

T42Replay::~T42Replay() { ::close(fd_); }

std::unique_ptr<T42Replay> T42Replay::Open(const std::string &path, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open T42 file '" + path + "': " + Reason(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = "cannot read T42 file '" + path + "': " + Reason(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "cannot replay '" + path + "': not a regular file";
        ::close(fd);
        return nullptr;
    }
    const auto packets = static_cast<std::uint64_t>(info.st_size) / vbi::kPacketSize;
    if (packets == 0) {
        error = "cannot replay T42 file '" + path + "': it holds no whole 42-byte packet (" +
                std::to_string(info.st_size) + " bytes)";
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<T42Replay>(new T42Replay(fd, path, packets));
}

DriverProbe T42Replay::Probe(std::string_view path)
{
    DriverProbe probe;
    if (EmulatedCard::Claims(path))
        return probe;
    probe.claimed = true;
    probe.driver = Open(std::string(path), probe.error);
    return probe;
}

std::string T42Replay::NextPacket()
{
    const std::uint64_t index = next_;
    next_ = (next_ + 1) % packets_;
    const std::size_t size = vbi::kPacketSize;
    if (index < buffer_first_ || index >= buffer_first_ + buffer_.size() / size) {
        buffer_first_ = index;
        buffer_.resize(static_cast<std::size_t>(std::min(kReadAhead, packets_ - index)) * size);
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t got = ::pread(fd_, buffer_.data() + done, buffer_.size() - done,
                                        static_cast<off_t>(index * size + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        // A file cut short while playing: what is missing stays blank.
        buffer_.resize(done / size * size);
        if (buffer_.empty())
            return {};
    }
    return buffer_.substr(static_cast<std::size_t>(index - buffer_first_) * size, size);
}

} // namespace quorvia
