// What opening a VBI device gave: a frame source, or the kind of failure and its detail.
#pragma once

#include "driver/VbiSource.h"

#include <memory>
#include <string>

namespace quorvia {

// Why a device could not be opened as a source. The device driver turns it into the message.
enum class VbiOpenFailure {
    None,
    NoDevice,   // no such node, or the node has no device behind it
    Busy,       // another program holds the device
    Permission, // the user may not open it
    NotVbi,     // the node is no VBI capture device
    NoTeletext, // a VBI device, but it cannot capture Teletext this way
    Other,
};

// An opened source, or the failure and what the system or the library said about it.
struct VbiOpenResult {
    std::unique_ptr<VbiSource> source;
    VbiOpenFailure failure = VbiOpenFailure::None;
    std::string detail;
};

// The failure an errno from open() or a first request to a device means.
VbiOpenFailure FailureOfErrno(int error);

} // namespace quorvia
