// The built-in emulated capture card: broadcasts the generated Teletext service.
#pragma once

#include "driver/BroadcastDriver.h"
#include "driver/TeletextService.h"

#include <string_view>

namespace quorvia {

// Claims every driver path whose base name (after the last '\' or '/') is "LUMARVEX.386" in
// any letter case, so the default path of the capture server opens it with no hardware.
// It broadcasts TeletextService on the lines listed in BroadcastDriver.h at the real pace.
class EmulatedCard final : public BroadcastDriver {
public:
    explicit EmulatedCard(TeletextService::Clock clock = {});

    static constexpr std::string_view kFileName = "LUMARVEX.386";
    static bool Claims(std::string_view path);
    // The device link's factory for the card.
    static DriverProbe Probe(std::string_view path);

protected:
    std::string NextPacket() override;

private:
    TeletextService service_;
};

} // namespace quorvia
