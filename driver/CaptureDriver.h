// A capture driver's four requests, checked for shape and routed to the driver's handlers.
#pragma once

#include "platform/DeviceLink.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvia {

// The request layout (BroadcastDriver.h describes it) is checked once here, so a driver only
// handles requests of the right shape. A malformed request is refused: false, output untouched.
class CaptureDriver : public DeviceDriver {
public:
    bool Control(std::uint32_t code, std::string_view input, std::span<char> output) final;

protected:
    // The masks of a well-formed SendLineMasks (its tag and trailing zero word checked).
    virtual bool SendLineMasks(std::uint32_t odd_mask, std::uint32_t even_mask) = 0;
    virtual bool StartCapture() = 0;
    virtual bool StopCapture() = 0;
    // `output` has the batch's size.
    virtual bool ReadBatch(std::span<char> output) = 0;

    // Writes `value` little-endian at `at` (the batch header's words).
    static void PutWord(char *at, std::uint32_t value);
};

} // namespace quorvia
