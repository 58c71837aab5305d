// A raw VBI recording (*.vbi): frames in the bttv layout, checked at open and read by index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvia {

// Frames of 32 lines x 2,048 unsigned 8-bit samples (signal/RawVbiFormat.h) back to back.
// Trailing bytes that do not make a whole frame are never read; TrailingBytes() tells how many,
// for a warning.
class RawVbiFile {
public:
    ~RawVbiFile();
    RawVbiFile(const RawVbiFile &) = delete;
    RawVbiFile &operator=(const RawVbiFile &) = delete;

    // A path this unit takes: one that ends in ".vbi" (any case).
    static bool Claims(std::string_view path);

    // Fails, with a message naming the path (and the system's reason where there is one), when
    // the file cannot be opened or read, is not a regular file, or holds no whole frame.
    static std::unique_ptr<RawVbiFile> Open(const std::string &path, std::string &error);

    const std::string &Path() const { return path_; }
    std::uint64_t Frames() const { return frames_; }
    std::uint64_t TrailingBytes() const { return trailing_; }

    // Reads frame `index` (below Frames()) into `frame`, resized to one frame. False, with a
    // message, when reading fails or the file was cut short since it was opened. Thread-safe.
    bool ReadFrame(std::uint64_t index, std::string &frame, std::string &error) const;

private:
    RawVbiFile(int fd, std::string path, std::uint64_t frames, std::uint64_t trailing);

    const int fd_;
    const std::string path_;
    const std::uint64_t frames_;
    const std::uint64_t trailing_;
};

} // namespace quorvia
