// The raw VBI layout Bt848-family cards deliver through Linux's bttv driver, and Teletext B's
// timing within it.
#pragma once

#include "codec/TeletextCodec.h"

#include <cstddef>
#include <cstdint>

namespace quorvia::signal {

// A frame is 32 lines of 2,048 unsigned 8-bit luma samples, line after line: lines 7 to 22 of
// the first field, then lines 320 to 335 of the second.
inline constexpr double kSamplingRate = 35'468'950.0; // samples per second
inline constexpr int kSamplesPerLine = 2048;
inline constexpr int kLinesPerField = 16;
inline constexpr int kLinesPerFrame = 2 * kLinesPerField;
inline constexpr std::size_t kFrameSize = std::size_t{kSamplesPerLine} * kLinesPerFrame; // 65,536 bytes
inline constexpr int kFirstFieldFirstLine = 7;
inline constexpr int kSecondFieldFirstLine = 320;

// The 625-line number of frame row `row` (0..31).
constexpr int LineOfRow(int row)
{
    return row < kLinesPerField ? kFirstFieldFirstLine + row : kSecondFieldFirstLine + (row - kLinesPerField);
}

// The frame row of 625-line number `line`, or -1 when the frame does not hold that line.
constexpr int RowOfLine(int line)
{
    if (line >= kFirstFieldFirstLine && line < kFirstFieldFirstLine + kLinesPerField)
        return line - kFirstFieldFirstLine;
    if (line >= kSecondFieldFirstLine && line < kSecondFieldFirstLine + kLinesPerField)
        return kLinesPerField + (line - kSecondFieldFirstLine);
    return -1;
}

// Teletext B: 444 times the line frequency, 6.9375 Mbit/s, so a bit lasts 5.1126 samples.
inline constexpr double kTeletextBitRate = 444 * 15'625.0;
inline constexpr double kSamplesPerBit = kSamplingRate / kTeletextBitRate;

// A line's data: two bytes of clock run-in (1010..., first-sent bit 1), the framing code, then
// the 42 bytes of the packet, every byte sent bit 0 first. T42 bytes are stored that way already,
// and so are these two constants: the framing code, 11100100 in the order sent (often written
// 0xE4, most significant bit first), is 0x27 with its first-sent bit in bit 0.
inline constexpr std::uint8_t kClockRunIn = 0x55;
inline constexpr std::uint8_t kFramingCode = 0x27;
inline constexpr std::size_t kPacketSize = codec::kPacketSize;
inline constexpr int kBitsPerLine = 8 * (2 + 1 + static_cast<int>(kPacketSize)); // 360

// Where the first bit of the clock run-in begins, in samples from the line's first sample, as
// measured on frames from a Bt878 card (bttv starts a line 244 samples after the sync edge).
// Cards and broadcasters differ by a few samples; a slicer searches around it.
inline constexpr int kTeletextStartSample = 98;

} // namespace quorvia::signal
