// The thread priority levels as parts of test names.
#pragma once

#include "platform/Thread.h"

#include <string>

namespace quorvia::testing_support {

inline std::string LevelName(TThreadPriority level)
{
    switch (level) {
    case TThreadPriority::tpIdle: return "Idle";
    case TThreadPriority::tpLowest: return "Lowest";
    case TThreadPriority::tpLower: return "Lower";
    case TThreadPriority::tpNormal: return "Normal";
    case TThreadPriority::tpHigher: return "Higher";
    case TThreadPriority::tpHighest: return "Highest";
    case TThreadPriority::tpTimeCritical: return "TimeCritical";
    }
    return "Unknown";
}

} // namespace quorvia::testing_support
