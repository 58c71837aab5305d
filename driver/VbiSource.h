// Where a frame-based capture driver gets its VBI frames: a card, a raw recording, or a test's
// script. The driver slices raw frames and turns frames into field batches.
#pragma once

#include "signal/Slicer.h"

#include <string>
#include <vector>

namespace quorvia {

// What a source delivers: packets a card sliced, or raw samples for our slicer.
struct VbiSourceFormat {
    bool sliced = false;
    // Raw sources: how the samples of a frame are laid out (lines of the first field, then
    // those of the second, each `samples_per_line` unsigned 8-bit samples).
    signal::SlicerOptions raw;
    // How the source is described to people: "raw VBI from 'tape.vbi'".
    std::string description;
};

// One frame (both fields) as read from the source.
struct VbiFrame {
    // Seconds on the source's clock when the frame was captured; negative when the source has
    // no clock (frames are then counted one by one).
    double timestamp = -1;
    std::vector<signal::SlicedLine> sliced; // sliced sources: packets with 625-line numbers
    std::string raw;                        // raw sources: the samples, as Format() lays them out
};

enum class VbiRead {
    Frame,  // `frame` holds the next frame
    Woken,  // Wake() was called; nothing read
    Failed, // the source cannot deliver any more (error says why); later reads fail too
};

// The driver calls Read, Discard and Format on one thread at a time (its reading thread), and
// Wake from any thread, concurrently with them.
class VbiSource {
public:
    virtual ~VbiSource() = default;

    virtual const VbiSourceFormat &Format() const = 0;
    // Blocks until the next frame is there, the source fails, or Wake() is called. A Wake()
    // that came while no Read was blocked makes the next Read return Woken at once, so none is
    // lost.
    virtual VbiRead Read(VbiFrame &frame, std::string &error) = 0;
    // Makes a blocked Read return promptly.
    virtual void Wake() = 0;
    // Capture begins (again): frames captured while nobody read are dropped, a paced source
    // starts its pace from now.
    virtual void Discard() = 0;
};

} // namespace quorvia
