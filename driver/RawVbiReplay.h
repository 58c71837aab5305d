// Raw VBI replay: a recording of raw frames (*.vbi) played through our slicer at the pace of
// live video, as a capture driver.
#pragma once

#include "driver/RawVbiFile.h"
#include "driver/VbiSource.h"
#include "platform/DeviceLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvia {

// One frame every 40 ms from the first read after capture starts, in file order; after the
// last frame the file starts again from its first. A reader that falls more than a second
// behind gets the frames back to back, then the pace restarts from the present: a recording
// loses nothing to a slow reader. The frames go through VbiFrameDriver, which slices them and
// applies the line masks by line number (lines 7-22 and 320-335).
class RawVbiReplay final : public VbiSource {
public:
    static constexpr std::chrono::milliseconds kFramePeriod{40};

    explicit RawVbiReplay(std::unique_ptr<RawVbiFile> file);

    // Claims paths that end in ".vbi", so a recording that cannot be opened gets a message
    // saying why rather than being played as T42.
    static DriverProbe Probe(std::string_view path);

    const VbiSourceFormat &Format() const override { return format_; }
    VbiRead Read(VbiFrame &frame, std::string &error) override;
    void Wake() override;
    void Discard() override;

private:
    const std::unique_ptr<RawVbiFile> file_;
    VbiSourceFormat format_;
    std::mutex mutex_;
    std::condition_variable wokenChanged_;
    bool woken_ = false;
    std::chrono::steady_clock::time_point due_; // when the next frame is complete
    std::uint64_t next_ = 0;                    // index of the next frame to play
};

} // namespace quorvia
