// Recovers Teletext B packets from raw VBI samples.
#include "signal/Slicer.h"

#include <algorithm>
#include <cmath>

namespace quorvia::signal {
namespace {

constexpr int kKnownBits = 24; // clock run-in and framing code
constexpr int kPacketBytes = 42;
constexpr int kLineBits = kKnownBits + 8 * kPacketBytes;

// Clock run-in (0x55 twice, bit 0 first) and framing code (0xE4, most significant bit
// first), in the order sent.
constexpr std::array<int, kKnownBits> kKnown = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
                                                1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0};
constexpr int kFramingFirstBit = 16;
// Blank bits before the run-in whose levels anchor the channel fit.
constexpr int kLeadBits = 2;
constexpr std::array<std::uint8_t, kLeadBits + kKnownBits> kKnownWithLead = [] {
    std::array<std::uint8_t, kLeadBits + kKnownBits> bits{};
    for (int k = 0; k < kKnownBits; ++k)
        bits[static_cast<std::size_t>(kLeadBits + k)] = static_cast<std::uint8_t>(kKnown[static_cast<std::size_t>(k)]);
    return bits;
}();

// Below this difference between the one and zero levels (in 8-bit sample steps) a line is
// taken as empty: real Teletext spans about a hundred.
constexpr float kMinAmplitude = 10.0f;
// How far a one must stand above a zero, against the scatter of the levels about the fitted
// channel: first over the known bits (a loose gate that spares the work on most noise), then
// over the whole line. Noise that passes the first gate scores under 3.1 on the second; the
// worst line of the VHS recording with Teletext scores 3.4.
constexpr float kMinKnownContrast = 2.5f;
constexpr float kMinLineContrast = 3.25f;
// A line is sliced by a plain threshold only when its ones and zeros stand this far apart
// against their scatter (noise never does: under 3) and no bit comes closer to the threshold
// than this share of the swing; other lines go through the channel fit.
constexpr float kMinCleanContrast = 6.0f;
constexpr float kMinCleanMargin = 0.2f;

int TemplateSign(int bit) { return bit < 0 || bit >= kKnownBits ? 0 : 2 * kKnown[static_cast<std::size_t>(bit)] - 1; }

} // namespace

Slicer::Slicer(const SlicerOptions &options)
    : options_(options), bit_period_(static_cast<float>(options.sampling_rate / options.bit_rate)),
      levels_(kLeadBits + kLineBits), bits_(kLeadBits + kLineBits)
{
    for (int edge = 0; edge <= kKnownBits; ++edge) {
        boundary_[static_cast<std::size_t>(edge)] = static_cast<int>(std::lround(edge * bit_period_));
        boundary_weight_[static_cast<std::size_t>(edge)] = TemplateSign(edge - 1) - TemplateSign(edge);
    }
}

std::optional<std::string> Slicer::SliceLine(std::span<const std::uint8_t> samples)
{
    ++statistics_.lines;
    const int length = static_cast<int>(
        std::min<std::size_t>(samples.size(), static_cast<std::size_t>(std::max(options_.samples_per_line, 0))));
    // From the run-in's start to just past the last bit's three-sample window.
    const int packet_span = static_cast<int>(std::ceil(kLineBits * bit_period_)) + 2;
    const int earliest = std::max(options_.earliest_start, 0);
    int latest = length - packet_span;
    if (options_.latest_start >= 0)
        latest = std::min(latest, options_.latest_start);
    if (latest < earliest)
        return std::nullopt;

    // Each level is read from a three-sample sum: about half a bit, wide enough to average
    // noise, narrow enough to keep the neighbours' tails out.
    smooth_.resize(static_cast<std::size_t>(length));
    const std::uint8_t *x = samples.data();
    smooth_[0] = 2 * x[0] + x[1];
    for (int i = 1; i < length - 1; ++i)
        smooth_[static_cast<std::size_t>(i)] = x[i - 1] + x[i] + x[i + 1];
    smooth_[static_cast<std::size_t>(length - 1)] = x[length - 2] + 2 * x[length - 1];

    // Prefix sums only as far as the run-in and framing code can reach.
    const int searched = std::min(length, latest + boundary_.back() + 1);
    prefix_.resize(static_cast<std::size_t>(searched) + 1);
    std::int32_t running = 0;
    prefix_[0] = 0;
    for (int i = 0; i < searched; ++i) {
        running += x[i];
        prefix_[static_cast<std::size_t>(i) + 1] = running;
    }

    float start = 0;
    if (!FindStart(earliest, latest, start))
        return std::nullopt;
    SampleLevels(start);
    std::copy(kKnownWithLead.begin(), kKnownWithLead.end(), bits_.begin());
    if (!DecideClean() && !DecideSmeared())
        return std::nullopt;

    ++statistics_.packets;
    std::string packet(kPacketBytes, '\0');
    const std::uint8_t *bit = &bits_[kLeadBits + kKnownBits];
    for (int index = 0; index < kPacketBytes; ++index, bit += 8) {
        unsigned byte = 0;
        for (int j = 7; j >= 0; --j)
            byte = byte << 1 | bit[j];
        packet[static_cast<std::size_t>(index)] = static_cast<char>(byte);
    }
    return packet;
}

bool Slicer::FindStart(int earliest, int latest, float &start)
{
    // The template is a sum of +-1 steps over the known bits, so its match at a start is a
    // weighted sum of prefix sums at the bit edges; edge by edge, the loop over starts vectorises.
    const int candidates = latest - earliest + 1;
    match_.assign(static_cast<std::size_t>(candidates), 0);
    std::int32_t *match = match_.data();
    for (int edge = 0; edge <= kKnownBits; ++edge) {
        const std::int32_t weight = boundary_weight_[static_cast<std::size_t>(edge)];
        if (weight == 0)
            continue;
        const std::int32_t *at = &prefix_[static_cast<std::size_t>(earliest + boundary_[static_cast<std::size_t>(edge)])];
        for (int i = 0; i < candidates; ++i)
            match[i] += weight * at[i];
    }
    const int best = static_cast<int>(std::max_element(match, match + candidates) - match);
    if (match[best] <= 0)
        return false;

    // A parabola through the best match and its neighbours places the start between samples.
    float offset = 0;
    if (best > 0 && best + 1 < candidates) {
        const auto left = static_cast<float>(match[best - 1]), centre = static_cast<float>(match[best]),
                   right = static_cast<float>(match[best + 1]);
        const float curve = left - 2 * centre + right;
        if (curve < 0)
            offset = std::clamp(0.5f * (left - right) / curve, -0.5f, 0.5f);
    }
    start = static_cast<float>(earliest + best) + offset;
    return true;
}

void Slicer::SampleLevels(float start)
{
    // smooth_[i] covers samples i - 1 .. i + 1, centred on the middle of sample i.
    const float last = static_cast<float>(smooth_.size()) - 1.001f;
    for (int k = 0; k < kLeadBits + kLineBits; ++k) {
        const float centre = std::clamp(start + (static_cast<float>(k - kLeadBits) + 0.5f) * bit_period_ - 0.5f, 0.0f, last);
        const int i = static_cast<int>(centre);
        const float fraction = centre - static_cast<float>(i);
        const auto here = static_cast<float>(smooth_[static_cast<std::size_t>(i)]);
        const auto next = static_cast<float>(smooth_[static_cast<std::size_t>(i) + 1]);
        levels_[static_cast<std::size_t>(k)] = (here + fraction * (next - here)) * (1.0f / 3);
    }
}

bool Slicer::DecideClean()
{
    float ones = 0, zeros = 0;
    for (int k = kLeadBits; k < kLeadBits + kKnownBits; ++k)
        (kKnownWithLead[static_cast<std::size_t>(k)] ? ones : zeros) += levels_[static_cast<std::size_t>(k)];
    const float threshold = (ones + zeros) / kKnownBits;

    for (int k = kLeadBits + kFramingFirstBit; k < kLeadBits + kKnownBits; ++k)
        if ((levels_[static_cast<std::size_t>(k)] > threshold) != (kKnownWithLead[static_cast<std::size_t>(k)] != 0))
            return false;

    // Every bit decided by the threshold; the levels of ones and zeros, their scatter and the
    // closest call show whether the line is clean.
    float sum[2] = {0, 0}, squares[2] = {0, 0}, closest = 1e9f;
    int count[2] = {0, 0};
    for (int k = kLeadBits + kKnownBits; k < kLeadBits + kLineBits; ++k) {
        const float level = levels_[static_cast<std::size_t>(k)];
        const int one = level > threshold;
        bits_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(one);
        sum[one] += level;
        squares[one] += level * level;
        ++count[one];
        closest = std::min(closest, std::abs(level - threshold));
    }
    if (count[0] == 0 || count[1] == 0)
        return false;
    const float swing = sum[1] / static_cast<float>(count[1]) - sum[0] / static_cast<float>(count[0]);
    const float scatter = std::sqrt(std::max(0.0f, (squares[1] - sum[1] * sum[1] / static_cast<float>(count[1]) +
                                                    squares[0] - sum[0] * sum[0] / static_cast<float>(count[0])) /
                                                       (8 * kPacketBytes)));
    if (swing < kMinAmplitude || swing < kMinCleanContrast * scatter || closest < kMinCleanMargin * swing)
        return false;
    ++statistics_.lines_with_signal;
    return true;
}

bool Slicer::DecideSmeared()
{
    std::copy(kKnownWithLead.begin(), kKnownWithLead.end(), bits_.begin());
    // A first look at the channel from the known bits: is there a signal at all?
    BitChannel channel;
    if (!SequenceDetector::Fit(levels_, bits_, 1, 1, kLeadBits + kKnownBits - 1, channel) ||
        channel.Swing() < kMinAmplitude || channel.Swing() < kMinKnownContrast * channel.residual)
        return false;
    detector_.Decide(levels_, channel, kLeadBits + kKnownBits, bits_);

    // The framing code must fit, each bit nearer its own level than the other's, but one (its
    // last bit is judged with the first decided bit after it).
    int framing_errors = 0;
    for (int k = kLeadBits + kFramingFirstBit; k < kLeadBits + kKnownBits; ++k) {
        unsigned pattern = 0;
        for (int j = -1; j <= 1; ++j)
            pattern = pattern << 1 | bits_[static_cast<std::size_t>(k + j)];
        const float level = levels_[static_cast<std::size_t>(k)];
        const float right = level - channel.Expected(k, kLeadBits + kLineBits, pattern);
        const float wrong = level - channel.Expected(k, kLeadBits + kLineBits, pattern ^ 2u);
        framing_errors += right * right > wrong * wrong;
    }

    // Refit on the whole line: the decided bits show the channel far better than 24 known
    // ones. A signal fits it closely; noise fits any channel loosely.
    BitChannel wide;
    if (!SequenceDetector::Fit(levels_, bits_, 2, 2, kLeadBits + kLineBits, wide) ||
        wide.Swing() < kMinAmplitude || wide.Swing() < kMinLineContrast * wide.residual)
        return false;
    ++statistics_.lines_with_signal;
    if (framing_errors > 1)
        return false;
    detector_.Decide(levels_, wide, kLeadBits + kKnownBits, bits_);
    return true;
}

std::vector<SlicedLine> Slicer::SliceFrame(std::span<const std::uint8_t> frame)
{
    std::vector<SlicedLine> out;
    const auto width = static_cast<std::size_t>(std::max(options_.samples_per_line, 1));
    std::size_t row = 0;
    for (int field = 0; field < 2; ++field) {
        for (int line = 0; line < options_.line_count[static_cast<std::size_t>(field)]; ++line, ++row) {
            if ((row + 1) * width > frame.size())
                return out;
            if (auto packet = SliceLine(frame.subspan(row * width, width)))
                out.push_back({options_.first_line[static_cast<std::size_t>(field)] + line, std::move(*packet)});
        }
    }
    return out;
}

} // namespace quorvia::signal
