// Teletext sliced by the card itself, read from a V4L2 sliced VBI device.
#pragma once

#include "driver/DeviceWake.h"
#include "driver/VbiOpenResult.h"
#include "driver/VbiSource.h"

#include <cstddef>
#include <string>

namespace quorvia {

// Cards with a hardware slicer (those whose driver offers V4L2's sliced VBI capture, such as
// ivtv and cx18 boards) deliver Teletext B packets with their line numbers; libzvbi 0.2 only
// captures raw VBI, so this small source speaks to the device directly. Frames come from
// read(), one frame per call; the device gives no clock, so frames are counted.
class V4l2SlicedSource final : public VbiSource {
public:
    ~V4l2SlicedSource() override;

    // Opens `path` for sliced Teletext B on every line the card can slice it on. Fails with
    // NoTeletext when the device is a VBI device that cannot slice Teletext (a raw-only card),
    // with NotVbi when it is no VBI device at all.
    static VbiOpenResult Open(const std::string &path);

    const VbiSourceFormat &Format() const override { return format_; }
    VbiRead Read(VbiFrame &frame, std::string &error) override;
    void Wake() override { wake_.Wake(); }
    void Discard() override;

private:
    V4l2SlicedSource(int fd, std::string path, std::size_t io_size);

    const int fd_;
    const std::string path_;
    std::string buffer_;
    VbiSourceFormat format_;
    DeviceWake wake_;
};

} // namespace quorvia
