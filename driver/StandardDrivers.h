// Registers the stand-in drivers that every program offers: the emulated card and T42 replay.
#pragma once

#include "platform/DeviceLink.h"

#include <vector>

namespace quorvia {

// Call once at program start and keep the result: the drivers stay registered while it
// lives. The emulated card is asked before the replay, which takes every other path.
[[nodiscard]] std::vector<DeviceLink::Registration> RegisterStandardDrivers();

} // namespace quorvia
