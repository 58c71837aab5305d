// Registration of the standard stand-in drivers.
#include "driver/StandardDrivers.h"

#include "driver/EmulatedCard.h"
#include "driver/T42Replay.h"

namespace quorvia {

std::vector<DeviceLink::Registration> RegisterStandardDrivers()
{
    std::vector<DeviceLink::Registration> registrations;
    // Newest is asked first: the replay, which claims any path, goes in first.
    registrations.push_back(DeviceLink::Register(&T42Replay::Probe));
    registrations.push_back(DeviceLink::Register(&EmulatedCard::Probe));
    return registrations;
}

} // namespace quorvia
