// The time of each Teletext packet of one stream, from the PTS of the PES that carries it.
#pragma once

#include "transport/TeletextDemux.h"

#include <cstdint>
#include <optional>

namespace quorvia::transport {

inline constexpr std::int64_t kFieldMicroseconds = 20000;

inline std::int64_t PtsToMicroseconds(std::int64_t ticks) { return ticks * 100 / 9; }

// Times in microseconds from the stream's first PTS. One PES may carry the packets of several
// fields under one PTS: each change of field parity within it moves the time on by a field, so
// that a row keeps the field it was broadcast in.
class UnitClock {
public:
    // The time of `unit`; nothing for a unit without a PTS (before the first PTS, or in a PES
    // without one), whose packet the caller times as the one before it.
    std::optional<std::int64_t> Time(const TeletextUnit &unit)
    {
        if (unit.offset != pesOffset_ || unit.pts != pesPts_) {
            pesOffset_ = unit.offset;
            pesPts_ = unit.pts;
            pesParity_ = unit.firstField;
            fieldInPes_ = 0;
        } else if (unit.firstField != pesParity_) {
            pesParity_ = unit.firstField;
            ++fieldInPes_;
        }
        if (unit.pts < 0)
            return std::nullopt;
        if (firstPts_ < 0)
            firstPts_ = unit.pts;
        return PtsToMicroseconds(unit.pts - firstPts_) + fieldInPes_ * kFieldMicroseconds;
    }

    // Starts again from the next unit's PTS, as for a new pass over a recording.
    void Restart() { *this = UnitClock(); }

private:
    std::int64_t firstPts_ = -1;
    std::uint64_t pesOffset_ = UINT64_MAX;
    std::int64_t pesPts_ = -1;
    bool pesParity_ = true;
    std::int64_t fieldInPes_ = 0;
};

} // namespace quorvia::transport
