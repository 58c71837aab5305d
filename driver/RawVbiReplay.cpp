// Raw VBI replay driver.
#include "driver/RawVbiReplay.h"

#include "driver/VbiFrameDriver.h"
#include "signal/RawVbiFormat.h"

#include <utility>

namespace quorvia {

namespace {

// How far a slow reader may fall behind before the pace restarts from the present.
constexpr auto kMaxBacklog = std::chrono::seconds(1);

} // namespace

RawVbiReplay::RawVbiReplay(std::unique_ptr<RawVbiFile> file)
    : file_(std::move(file)), due_(std::chrono::steady_clock::now() + kFramePeriod)
{
    format_.sliced = false;
    format_.raw.samplingRate = signal::kSamplingRate;
    format_.raw.samplesPerLine = signal::kSamplesPerLine;
    format_.raw.firstLine = {signal::kFirstFieldFirstLine, signal::kSecondFieldFirstLine};
    format_.raw.lineCount = {signal::kLinesPerField, signal::kLinesPerField};
    format_.description = "raw VBI file '" + file_->Path() + "'";
}

DriverProbe RawVbiReplay::Probe(std::string_view path)
{
    DriverProbe probe;
    if (!RawVbiFile::Claims(path))
        return probe;
    probe.claimed = true;
    auto file = RawVbiFile::Open(std::string(path), probe.error);
    if (file)
        probe.driver = std::make_unique<VbiFrameDriver>(std::make_unique<RawVbiReplay>(std::move(file)));
    return probe;
}

VbiRead RawVbiReplay::Read(VbiFrame &frame, std::string &error)
{
    std::uint64_t index = 0;
    {
        std::unique_lock lock(mutex_);
        wokenChanged_.wait_until(lock, due_, [this] { return woken_; });
        if (std::exchange(woken_, false))
            return VbiRead::Woken;
        index = next_;
        next_ = (next_ + 1) % file_->Frames();
        due_ += kFramePeriod;
        const auto now = std::chrono::steady_clock::now();
        if (now - due_ > kMaxBacklog)
            due_ = now + kFramePeriod;
    }
    frame.timestamp = -1; // every frame of the file is played: none is ever lost
    frame.sliced.clear();
    return file_->ReadFrame(index, frame.raw, error) ? VbiRead::Frame : VbiRead::Failed;
}

void RawVbiReplay::Wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wokenChanged_.notify_all();
}

void RawVbiReplay::Discard()
{
    std::lock_guard lock(mutex_);
    due_ = std::chrono::steady_clock::now() + kFramePeriod;
}

} // namespace quorvia
