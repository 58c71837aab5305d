// Decides smeared bits: a least-squares channel fit and a Viterbi search through it.
#include "signal/SequenceDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvia::signal {
namespace {

constexpr int kMaxUnknowns = 2 + 2 * BitChannel::kMaxSpan + 1;

// Solves the normal equations in place by Gaussian elimination with partial pivoting;
// false when they are (nearly) singular.
bool Solve(std::array<std::array<double, kMaxUnknowns + 1>, kMaxUnknowns> &system, int unknowns,
           std::array<double, kMaxUnknowns> &solution)
{
    for (int column = 0; column < unknowns; ++column) {
        int pivot = column;
        for (int row = column + 1; row < unknowns; ++row)
            if (std::abs(system[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) >
                std::abs(system[static_cast<std::size_t>(pivot)][static_cast<std::size_t>(column)]))
                pivot = row;
        if (std::abs(system[static_cast<std::size_t>(pivot)][static_cast<std::size_t>(column)]) < 1e-6)
            return false;
        std::swap(system[static_cast<std::size_t>(pivot)], system[static_cast<std::size_t>(column)]);
        const auto &top = system[static_cast<std::size_t>(column)];
        for (int row = 0; row < unknowns; ++row) {
            if (row == column)
                continue;
            auto &other = system[static_cast<std::size_t>(row)];
            const double factor = other[static_cast<std::size_t>(column)] / top[static_cast<std::size_t>(column)];
            for (int k = column; k <= unknowns; ++k)
                other[static_cast<std::size_t>(k)] -= factor * top[static_cast<std::size_t>(k)];
        }
    }
    for (int row = 0; row < unknowns; ++row)
        solution[static_cast<std::size_t>(row)] = system[static_cast<std::size_t>(row)][static_cast<std::size_t>(unknowns)] /
                                                  system[static_cast<std::size_t>(row)][static_cast<std::size_t>(row)];
    return true;
}

} // namespace

float BitChannel::Expected(int k, int bits, unsigned pattern) const
{
    float level = offset + tilt * static_cast<float>(k) / static_cast<float>(bits);
    for (int j = 0; j <= 2 * span; ++j)
        if ((pattern >> (2 * span - j) & 1u) != 0)
            level += taps[static_cast<std::size_t>(j)];
    return level;
}

bool SequenceDetector::Fit(std::span<const float> levels, std::span<const std::uint8_t> bits, int span, int first,
                           int last, BitChannel &channel)
{
    const int count = static_cast<int>(std::min(levels.size(), bits.size()));
    first = std::max(first, span);
    last = std::min(last, count - span);
    // A drift is only told from the offset over a good part of the line.
    const bool tilt = last - first >= count / 2;
    const int unknowns = 2 + 2 * span + 1;
    if (span < 1 || span > BitChannel::kMaxSpan || last - first < unknowns)
        return false;

    std::array<std::array<double, kMaxUnknowns + 1>, kMaxUnknowns> system{};
    std::array<double, kMaxUnknowns> x{};
    for (int k = first; k < last; ++k) {
        x[0] = 1;
        x[1] = tilt ? static_cast<double>(k) / count : 0.0;
        for (int j = 0; j <= 2 * span; ++j)
            x[static_cast<std::size_t>(2 + j)] = bits[static_cast<std::size_t>(k + j - span)];
        const double y = levels[static_cast<std::size_t>(k)];
        for (int row = 0; row < unknowns; ++row) {
            auto &equation = system[static_cast<std::size_t>(row)];
            for (int column = 0; column < unknowns; ++column)
                equation[static_cast<std::size_t>(column)] += x[static_cast<std::size_t>(row)] * x[static_cast<std::size_t>(column)];
            equation[static_cast<std::size_t>(unknowns)] += x[static_cast<std::size_t>(row)] * y;
        }
    }
    std::array<double, kMaxUnknowns> solution{};
    if (!tilt)
        system[1][1] = 1; // tilt 0
    if (!Solve(system, unknowns, solution))
        return false;

    channel.span = span;
    channel.offset = static_cast<float>(solution[0]);
    channel.tilt = static_cast<float>(solution[1]);
    channel.taps.fill(0);
    for (int j = 0; j <= 2 * span; ++j)
        channel.taps[static_cast<std::size_t>(j)] = static_cast<float>(solution[static_cast<std::size_t>(2 + j)]);
    double misfit = 0;
    for (int k = first; k < last; ++k) {
        unsigned pattern = 0;
        for (int j = 0; j <= 2 * span; ++j)
            pattern = pattern << 1 | bits[static_cast<std::size_t>(k + j - span)];
        const double error = levels[static_cast<std::size_t>(k)] - channel.Expected(k, count, pattern);
        misfit += error * error;
    }
    channel.residual = static_cast<float>(std::sqrt(misfit / (last - first)));
    return true;
}

void SequenceDetector::Decide(std::span<const float> levels, const BitChannel &channel, int known,
                              std::span<std::uint8_t> bits)
{
    const int span = channel.span;
    const int count = static_cast<int>(std::min(levels.size(), bits.size()));
    const int memory = 2 * span;
    const unsigned states = 1u << memory;
    const int first_step = known - span; // the step whose newest bit is the first unknown one
    if (known < memory || first_step >= count)
        return;

    // Level of every pattern of 2 * span + 1 bits, before offset and tilt.
    std::array<float, 1u << (2 * BitChannel::kMaxSpan + 1)> tap_sum{};
    for (unsigned pattern = 0; pattern < 2 * states; ++pattern)
        for (int j = 0; j <= memory; ++j)
            if ((pattern >> (memory - j) & 1u) != 0)
                tap_sum[pattern] += channel.taps[static_cast<std::size_t>(j)];

    constexpr float kUnreachable = std::numeric_limits<float>::infinity();
    std::array<float, 1u << (2 * BitChannel::kMaxSpan)> metric{}, next{};
    metric.fill(kUnreachable);
    unsigned start_state = 0;
    for (int k = known - memory; k < known; ++k)
        start_state = start_state << 1 | bits[static_cast<std::size_t>(k)];
    metric[start_state] = 0;

    const int steps = count - first_step;
    survivors_.resize(static_cast<std::size_t>(steps) * states);
    const unsigned oldest = 1u << (memory - 1);
    for (int step = 0; step < steps; ++step) {
        const int k = first_step + step;
        const float level = levels[static_cast<std::size_t>(k)] - channel.offset -
                            channel.tilt * static_cast<float>(k) / static_cast<float>(count);
        const bool beyond_end = k + span >= count; // the newest bit lies after the line: a zero
        std::uint8_t *survivor = &survivors_[static_cast<std::size_t>(step) * states];
        for (unsigned state = 0; state < states; ++state) {
            if (beyond_end && (state & 1u) != 0) {
                next[state] = kUnreachable;
                continue;
            }
            const unsigned from0 = state >> 1, from1 = oldest | state >> 1;
            const float miss0 = level - tap_sum[state], miss1 = level - tap_sum[states | state];
            const float via0 = metric[from0] + miss0 * miss0, via1 = metric[from1] + miss1 * miss1;
            survivor[state] = via1 < via0;
            next[state] = std::min(via0, via1);
        }
        metric = next;
    }

    unsigned state = static_cast<unsigned>(std::min_element(metric.begin(), metric.begin() + states) - metric.begin());
    for (int step = steps - 1; step >= 0; --step) {
        const int newest = first_step + step + span;
        if (newest < count)
            bits[static_cast<std::size_t>(newest)] = static_cast<std::uint8_t>(state & 1u);
        state = (survivors_[static_cast<std::size_t>(step) * states + state] ? oldest : 0u) | state >> 1;
    }
}

} // namespace quorvia::signal
