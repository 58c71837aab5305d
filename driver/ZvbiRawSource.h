// Raw VBI frames from a V4L2 device through libzvbi's capture interface, for our slicer.
#pragma once

#include "driver/DeviceWake.h"
#include "driver/VbiOpenResult.h"
#include "driver/VbiSource.h"

#include <string>

struct vbi_capture;

namespace quorvia {

// libzvbi negotiates the raw VBI format for Teletext B with the card (the sampling rate and
// the lines, with the per-driver quirks it knows), maps the buffers and hands over whole
// frames with the driver's timestamps. It is never asked to slice or decode: the frames go to
// our slicer with the sampling parameters libzvbi reports.
class ZvbiRawSource final : public VbiSource {
public:
    ~ZvbiRawSource() override;

    // Opens `path` for raw VBI capture of Teletext B lines. Fails with NoTeletext when the
    // device cannot capture Teletext lines as 8-bit 625-line samples.
    static VbiOpenResult Open(const std::string &path);

    const VbiSourceFormat &Format() const override { return format_; }
    VbiRead Read(VbiFrame &frame, std::string &error) override;
    void Wake() override { wake_.Wake(); }
    void Discard() override;

private:
    ZvbiRawSource(vbi_capture *capture, std::string path, VbiSourceFormat format, bool interlaced);
    VbiRead ReadFrame(VbiFrame &frame, std::string &error, int timeout_ms);

    vbi_capture *const capture_;
    const std::string path_;
    const VbiSourceFormat format_;
    const bool interlaced_;
    bool streaming_ = false; // poll() works on the device only once libzvbi started streaming
    std::string buffer_;
    DeviceWake wake_;
};

} // namespace quorvia
