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
// Share of a bit, around its centre, that is integrated for its decision: wide enough to
// average noise, narrow enough to keep the neighbours' tails out.
constexpr float kDecisionWidth = 0.5f;

int TemplateSign(int bit) { return bit < 0 || bit >= kKnownBits ? 0 : 2 * kKnown[static_cast<std::size_t>(bit)] - 1; }

} // namespace

Slicer::Slicer(const SlicerOptions &options)
    : options_(options), bit_period_(static_cast<float>(options.sampling_rate / options.bit_rate)),
      levels_(kLeadBits + kLineBits), bits_(kLeadBits + kLineBits)
{
    // The template is a sum of +-1 steps over the known bits; its correlation with the line
    // reduces to a weighted sum of the prefix sums at the bit edges.
    for (int edge = 0; edge <= kKnownBits; ++edge) {
        boundary_[static_cast<std::size_t>(edge)] = static_cast<int>(std::lround(edge * bit_period_));
        boundary_weight_[static_cast<std::size_t>(edge)] = TemplateSign(edge - 1) - TemplateSign(edge);
    }
}

float Slicer::Integral(float from, float to) const
{
    const auto at = [this](float x) {
        x = std::clamp(x, 0.0f, static_cast<float>(length_));
        const int whole = std::min(static_cast<int>(x), length_ - 1);
        return static_cast<float>(prefix_[static_cast<std::size_t>(whole)]) +
               (x - static_cast<float>(whole)) * static_cast<float>(samples_[whole]);
    };
    return at(to) - at(from);
}

float Slicer::KnownBitsMatch(float start) const
{
    float sum = 0;
    for (int edge = 0; edge <= kKnownBits; ++edge) {
        const int weight = boundary_weight_[static_cast<std::size_t>(edge)];
        if (weight != 0)
            sum += static_cast<float>(weight) * Integral(0.0f, start + static_cast<float>(edge) * bit_period_);
    }
    return sum;
}

std::optional<std::string> Slicer::SliceLine(std::span<const std::uint8_t> samples)
{
    ++statistics_.lines;
    length_ = static_cast<int>(std::min<std::size_t>(samples.size(), static_cast<std::size_t>(
                                                                         std::max(options_.samples_per_line, 0))));
    samples_ = samples.data();
    const int packet_span = static_cast<int>(std::ceil(kLineBits * bit_period_)) + 2;
    const int earliest = std::max(options_.earliest_start, 1);
    int latest = length_ - packet_span;
    if (options_.latest_start >= 0)
        latest = std::min(latest, options_.latest_start);
    if (latest < earliest)
        return std::nullopt;

    // Only the part of the line a packet can cover is summed.
    const int used = std::min(length_, latest + packet_span);
    prefix_.resize(static_cast<std::size_t>(used) + 1);
    std::int32_t running = 0;
    prefix_[0] = 0;
    for (int i = 0; i < used; ++i) {
        running += samples_[i];
        prefix_[static_cast<std::size_t>(i) + 1] = running;
    }
    length_ = used;

    // Coarse search, whole samples: the start that best fits the run-in and framing code.
    int best_start = -1;
    std::int64_t best_match = 0;
    for (int start = earliest; start <= latest; ++start) {
        std::int64_t match = 0;
        for (int edge = 0; edge <= kKnownBits; ++edge)
            match += static_cast<std::int64_t>(boundary_weight_[static_cast<std::size_t>(edge)]) *
                     prefix_[static_cast<std::size_t>(start + boundary_[static_cast<std::size_t>(edge)])];
        if (match > best_match) {
            best_match = match;
            best_start = start;
        }
    }
    if (best_start < 0)
        return std::nullopt;

    // Fine phase, an eighth of a sample at a time.
    float start = static_cast<float>(best_start);
    float best_fine = KnownBitsMatch(start);
    for (int step = -8; step <= 8; ++step) {
        if (step == 0)
            continue;
        const float candidate = static_cast<float>(best_start) + static_cast<float>(step) / 8;
        if (candidate < 0 || candidate > static_cast<float>(latest + 1))
            continue;
        const float match = KnownBitsMatch(candidate);
        if (match > best_fine) {
            best_fine = match;
            start = candidate;
        }
    }

    // The level of every bit, from two blank bits before the run-in to the packet's end.
    const float half = 0.5f * kDecisionWidth * bit_period_;
    for (int k = 0; k < kLeadBits + kLineBits; ++k) {
        const float centre = start + (static_cast<float>(k - kLeadBits) + 0.5f) * bit_period_;
        levels_[static_cast<std::size_t>(k)] = Integral(centre - half, centre + half) / (2 * half);
    }
    std::copy(kKnownWithLead.begin(), kKnownWithLead.end(), bits_.begin());

    // A first look at the channel from the known bits: is there a signal at all?
    BitChannel channel;
    if (!SequenceDetector::Fit(levels_, bits_, 1, 1, kLeadBits + kKnownBits - 1, channel) ||
        channel.Swing() < kMinAmplitude || channel.Swing() < kMinKnownContrast * channel.residual)
        return std::nullopt;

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
        return std::nullopt;
    ++statistics_.lines_with_signal;
    if (framing_errors > 1)
        return std::nullopt;
    detector_.Decide(levels_, wide, kLeadBits + kKnownBits, bits_);

    std::string packet(kPacketBytes, '\0');
    for (int index = 0; index < 8 * kPacketBytes; ++index)
        if (bits_[static_cast<std::size_t>(kLeadBits + kKnownBits + index)] != 0)
            packet[static_cast<std::size_t>(index / 8)] = static_cast<char>(
                static_cast<unsigned char>(packet[static_cast<std::size_t>(index / 8)]) | 1u << (index % 8));
    ++statistics_.packets;
    return packet;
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
