// Registration of the standard stand-in drivers.
#include "driver/StandardDrivers.h"

#include "driver/EmulatedCard.h"
#include "driver/RawVbiReplay.h"
#include "driver/T42Replay.h"
#include "driver/TsReplay.h"
#include "driver/V4l2VbiDriver.h"

namespace quorvia {

std::vector<DeviceLink::Registration> RegisterStandardDrivers()
{
    std::vector<DeviceLink::Registration> registrations;
    // Newest is asked first: the replay, which claims any path, goes in first.
    registrations.push_back(DeviceLink::Register(&T42Replay::Probe));
    // A file whose content is a transport stream, before T42 replay takes it.
    registrations.push_back(DeviceLink::Register(&TsReplay::Probe));
    registrations.push_back(DeviceLink::Register(&EmulatedCard::Probe));
    // Raw recordings (*.vbi) and V4L2 device nodes, before any file driver sees them.
    registrations.push_back(DeviceLink::Register(&RawVbiReplay::Probe));
    registrations.push_back(DeviceLink::Register(&V4l2VbiDriver::Probe));
    return registrations;
}

} // namespace quorvia
