// Stand-in capture driver core: request handling, masks and field pacing.
#include "driver/BroadcastDriver.h"

#include "platform/CaptureProtocol.h"

#include <algorithm>
#include <cstring>

namespace quorvia {

namespace {

// How far a slow reader may fall behind before the pace restarts from the present.
constexpr auto kMaxBacklog = std::chrono::seconds(1);

} // namespace

void BroadcastDriver::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        capturing_ = false;
        ++generation_;
    }
    changed_.notify_all();
}

bool BroadcastDriver::SendLineMasks(std::uint32_t odd_mask, std::uint32_t even_mask)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    oddMask_ = odd_mask;
    evenMask_ = even_mask;
    masksSet_ = true;
    return true;
}

bool BroadcastDriver::StartCapture()
{
    std::lock_guard lock(mutex_);
    if (closed_ || !masksSet_)
        return false;
    // The server starts twice in a row; the second start keeps the running pace.
    if (!capturing_) {
        capturing_ = true;
        field_ = 0;
        due_ = std::chrono::steady_clock::now() + kFieldPeriod;
    }
    return true;
}

bool BroadcastDriver::StopCapture()
{
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !capturing_)
            return false;
        capturing_ = false;
        ++generation_;
    }
    changed_.notify_all();
    return true;
}

bool BroadcastDriver::ReadBatch(std::span<char> output)
{
    std::unique_lock lock(mutex_);
    if (!capturing_)
        return false;
    const std::uint64_t generation = generation_;
    const auto due = due_;
    // Ends early, with nothing, when capture stops or the device closes meanwhile.
    if (changed_.wait_until(lock, due, [&] { return generation_ != generation; }))
        return false;
    if (due_ != due) // another read took this field while we waited
        return false;

    const bool odd = field_ % 2 == 0;
    std::fill(output.begin(), output.end(), '\0');
    PutWord(output.data(), field_);
    output[13] = static_cast<char>(odd ? 1 : 2);
    FillField(output, odd);

    ++field_;
    due_ += kFieldPeriod;
    const auto now = std::chrono::steady_clock::now();
    if (now - due_ > kMaxBacklog) {
        // The fields due meanwhile are lost; their numbers are skipped so a reader sees so.
        field_ += static_cast<std::uint32_t>((now - due_) / kFieldPeriod) + 1;
        due_ = now + kFieldPeriod;
    }
    return true;
}

void BroadcastDriver::FillField(std::span<char> output, bool odd)
{
    const std::uint32_t mask = odd ? oddMask_ : evenMask_;
    const int first = odd ? kFirstOddMaskLine : kFirstEvenMaskLine;
    const auto lines = odd ? std::span<const int>(kBroadcastOddLines) : std::span<const int>(kBroadcastEvenLines);
    std::size_t count = 0;
    for (int line : lines) {
        // Every broadcast line uses up its packet, selected or not.
        const std::string packet = NextPacket();
        if ((mask >> (line - first) & 1U) == 0 || packet.empty() || count == vbi::kBatchSlots)
            continue;
        std::memcpy(output.data() + vbi::kBatchHeaderSize + count * vbi::kPacketSize, packet.data(),
                    std::min(packet.size(), vbi::kPacketSize));
        ++count;
    }
    output[vbi::kBatchCountOffset] = static_cast<char>(count);
}

} // namespace quorvia
