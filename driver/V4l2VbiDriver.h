// Capture from a V4L2 VBI device node (/dev/vbi0): Teletext sliced by the card where it can,
// otherwise raw VBI through our slicer.
#pragma once

#include "driver/VbiOpenResult.h"
#include "platform/DeviceLink.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvia {

// How a device is opened as a source of each kind. The standard openers speak to V4L2
// (V4l2SlicedSource) and libzvbi (ZvbiRawSource); tests give scripted ones.
struct VbiDeviceOpeners {
    std::function<VbiOpenResult(const std::string &path)> sliced;
    std::function<VbiOpenResult(const std::string &path)> raw;

    static VbiDeviceOpeners Standard();
};

class V4l2VbiDriver {
public:
    // Claims character devices, and missing paths under /dev/, so that a node that is absent
    // gets a device's message rather than a file's.
    static bool Claims(std::string_view path);

    // Opens `path` as a capture driver (VbiFrameDriver): sliced when the card slices Teletext
    // B, raw otherwise. On failure returns null and a message that names the path and says
    // why: no such device, busy, no permission, not a VBI device, no Teletext capture.
    static std::unique_ptr<DeviceDriver> Open(const std::string &path, std::string &error,
                                              const VbiDeviceOpeners &openers = VbiDeviceOpeners::Standard());

    static DriverProbe Probe(std::string_view path);

    // The message for a failed open of `path`.
    static std::string FailureMessage(const std::string &path, VbiOpenFailure failure, const std::string &detail);
};

} // namespace quorvia
