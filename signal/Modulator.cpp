// Teletext B modulator: Gaussian-filtered NRZ lines in the bttv raw VBI layout.
#include "signal/Modulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace quorvia::signal {

namespace {

// Gaussian pulse filter with a bandwidth-time product of 0.5, close to the channel a broadcast
// passes through: an isolated bit still nearly reaches its level at its centre, so a clean
// line slices with no error while its edges are as soft as a real one's.
constexpr double kBandwidthTime = 0.5;
const double kEdgeSigma = std::sqrt(std::numbers::ln2) / (2 * std::numbers::pi * kBandwidthTime) * kSamplesPerBit;
// An edge is drawn over ±4 sigma; beyond that it differs from a hard step by under 0.01 %.
const double kEdgeHalfWidth = 4 * kEdgeSigma;
constexpr int kEdgeSteps = 256; // table steps per sample

// The filtered unit step, tabulated, since erf per sample would cost more than all the rest.
const std::vector<float> &EdgeTable()
{
    static const std::vector<float> table = [] {
        const int size = static_cast<int>(std::ceil(2 * kEdgeHalfWidth * kEdgeSteps)) + 2;
        std::vector<float> values(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            const double x = i / double{kEdgeSteps} - kEdgeHalfWidth;
            values[static_cast<std::size_t>(i)] =
                static_cast<float>(0.5 * (1 + std::erf(x / (kEdgeSigma * std::numbers::sqrt2))));
        }
        return values;
    }();
    return table;
}

// Drift periods in lines: slow next to a line, and not multiples of a frame, so every row
// sees every phase.
constexpr double kGainPeriod = 32 * 50 + 7;
constexpr double kOffsetPeriod = 32 * 31 + 3;
constexpr double kGainDepth = 0.04;
constexpr double kOffsetDepth = 3.0;
constexpr double kJitterBits = 0.25;
constexpr double kRateErrorMax = 100e-6;

} // namespace

Modulator::Modulator(const ModulatorOptions &options)
    : options_(options), random_(options.seed)
{
    if (options_.snrDb)
        noiseSigma_ = (options_.peakLevel - options_.blackLevel) / std::pow(10.0, *options_.snrDb / 20);
    if (options_.jitter)
        rateError_ = std::uniform_real_distribution<double>(-kRateErrorMax, kRateErrorMax)(random_);
    if (options_.drift) {
        std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
        gainPhase_ = phase(random_);
        offsetPhase_ = phase(random_);
    }
}

void Modulator::ModulateLine(std::string_view packet, std::span<std::uint8_t> line)
{
    if (line.size() != std::size_t{kSamplesPerLine})
        throw std::invalid_argument("a raw VBI line holds " + std::to_string(kSamplesPerLine) + " samples, not " +
                                    std::to_string(line.size()));
    if (!packet.empty() && packet.size() != kPacketSize)
        throw std::invalid_argument("a Teletext packet holds 42 bytes, not " + std::to_string(packet.size()));

    // Level of every sample in units of the data swing: 0 black, 1 peak. Edges that are wholly
    // past a sample add through `steps`, the ones still rising through `shape`.
    std::array<float, kSamplesPerLine + 1> steps{};
    std::array<float, kSamplesPerLine> shape{};
    if (!packet.empty()) {
        const double bit = kSamplesPerBit * (1 + rateError_);
        double start = options_.startSample;
        if (options_.jitter)
            start += std::uniform_real_distribution<double>(-kJitterBits, kJitterBits)(random_) * bit;
        std::array<std::uint8_t, 3 + kPacketSize> bytes{kClockRunIn, kClockRunIn, kFramingCode};
        std::copy(packet.begin(), packet.end(), bytes.begin() + 3);
        const std::vector<float> &edge = EdgeTable();
        int previous = 0;
        for (int k = 0; k <= kBitsPerLine; ++k) {
            const int value = k < kBitsPerLine ? (bytes[static_cast<std::size_t>(k / 8)] >> (k % 8)) & 1 : 0;
            if (value == previous)
                continue;
            const float delta = static_cast<float>(value - previous);
            previous = value;
            const double centre = start + k * bit;
            const int first = std::max(0, static_cast<int>(std::ceil(centre - kEdgeHalfWidth)));
            const int last = std::min(kSamplesPerLine - 1, static_cast<int>(std::floor(centre + kEdgeHalfWidth)));
            for (int n = first; n <= last; ++n) {
                const auto index = static_cast<std::size_t>((n - centre + kEdgeHalfWidth) * kEdgeSteps + 0.5);
                shape[static_cast<std::size_t>(n)] += delta * edge[index];
            }
            steps[static_cast<std::size_t>(std::clamp(last + 1, 0, kSamplesPerLine))] += delta;
        }
    }

    double gain = 1;
    double offset = 0;
    if (options_.drift) {
        const auto at = static_cast<double>(lines_);
        gain += kGainDepth * std::sin(gainPhase_ + 2 * std::numbers::pi * at / kGainPeriod);
        offset = kOffsetDepth * std::sin(offsetPhase_ + 2 * std::numbers::pi * at / kOffsetPeriod);
    }
    const double swing = gain * (options_.peakLevel - options_.blackLevel);
    const double black = options_.blackLevel + offset;
    float level = 0;
    for (std::size_t n = 0; n < line.size(); ++n) {
        level += steps[n];
        double sample = black + swing * (level + shape[n]);
        if (noiseSigma_ > 0)
            sample += noiseSigma_ * noise_(random_);
        line[n] = static_cast<std::uint8_t>(std::clamp(sample, 0.0, 255.0) + 0.5);
    }
    ++lines_;
}

std::string Modulator::ModulateFrame(std::span<const std::string> packets)
{
    if (packets.size() > std::size_t{kLinesPerFrame})
        throw std::invalid_argument("a raw VBI frame holds 32 lines, not " + std::to_string(packets.size()));
    std::string frame(kFrameSize, '\0');
    auto *samples = reinterpret_cast<std::uint8_t *>(frame.data());
    for (std::size_t row = 0; row < std::size_t{kLinesPerFrame}; ++row)
        ModulateLine(row < packets.size() ? std::string_view(packets[row]) : std::string_view(),
                     std::span<std::uint8_t>(samples + row * kSamplesPerLine, kSamplesPerLine));
    return frame;
}

std::string Modulator::ModulateFrames(std::span<const std::string> packets)
{
    std::string frames;
    frames.reserve((packets.size() + kLinesPerFrame - 1) / kLinesPerFrame * kFrameSize);
    for (std::size_t first = 0; first < packets.size(); first += kLinesPerFrame)
        frames += ModulateFrame(packets.subspan(first, std::min<std::size_t>(kLinesPerFrame, packets.size() - first)));
    return frames;
}

std::string ModulateFrames(std::span<const std::string> packets, const ModulatorOptions &options)
{
    Modulator modulator(options);
    return modulator.ModulateFrames(packets);
}

} // namespace quorvia::signal
