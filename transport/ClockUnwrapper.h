// Turns 33-bit 90 kHz timestamps (PTS, PCR base) into a count that does not wrap.
#pragma once

#include <cstdint>

namespace quorvia::transport {

// Each value is placed nearest to the one before (within 2^32 ticks, about 13 hours, either
// way), so a wrap from 2^33 - 1 to 0 carries on upwards and small steps back stay steps back.
// The first value is taken as it is; results never go below 0.
class ClockUnwrapper {
public:
    static constexpr std::int64_t kWrap = std::int64_t{1} << 33;

    std::int64_t Unwrap(std::uint64_t raw)
    {
        const auto value = static_cast<std::int64_t>(raw & static_cast<std::uint64_t>(kWrap - 1));
        if (!started_) {
            started_ = true;
            last_ = value;
            return last_;
        }
        std::int64_t step = (value - last_ % kWrap + kWrap) % kWrap;
        if (step >= kWrap / 2)
            step -= kWrap;
        last_ += step;
        return last_ < 0 ? 0 : last_;
    }

private:
    bool started_ = false;
    std::int64_t last_ = 0;
};

} // namespace quorvia::transport
