// Slicing speed in lines a second: our slicer and libzvbi's raw decoder side by side on the
// same frames (clean modulated ones, noisy ones, and the VHS recording when it is here).
// Goal: at least 100,000 lines a second on one core, and no slower than libzvbi.
#include "signal/Modulator.h"
#include "signal/RawVbiFormat.h"
#include "signal/Slicer.h"

#include <benchmark/benchmark.h>

#if QUORVIA_HAVE_ZVBI
#include <libzvbi.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quorvia::signal;

enum Source { kClean, kNoisy, kVhs };

// Frames of the given kind, or nothing when the VHS recording is not here.
std::string Frames(Source source)
{
    if (source == kVhs) {
        std::string frames;
        for (int frame = 70; frame < 80; ++frame) {
            std::ifstream in(std::filesystem::path(QUORVIA_SHARED_DATA) / "raw-vbi" /
                                 ("vhs-bt878-frame-" + std::to_string(frame) + ".vbi"),
                             std::ios::binary);
            frames.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return frames.size() == 10 * kFrameSize ? frames : std::string();
    }
    std::mt19937 random(1);
    std::vector<std::string> packets(10 * kLinesPerFrame, std::string(kPacketSize, '\0'));
    for (std::string &packet : packets)
        for (char &byte : packet)
            byte = static_cast<char>(random() & 0xFF);
    return ModulateFrames(packets, source == kNoisy ? ModulatorOptions::Impaired(20.0, 1) : ModulatorOptions{});
}

void Finish(benchmark::State &state, std::size_t frames, std::size_t packets)
{
    const auto lines = static_cast<double>(state.iterations() * frames * kLinesPerFrame);
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["packets/frame"] = static_cast<double>(packets) / static_cast<double>(frames);
}

void BM_Slicer(benchmark::State &state)
{
    const std::string frames = Frames(static_cast<Source>(state.range(0)));
    if (frames.empty()) {
        state.SkipWithError("the VHS recording is not here");
        return;
    }
    const auto *samples = reinterpret_cast<const std::uint8_t *>(frames.data());
    const std::size_t count = frames.size() / kFrameSize;
    Slicer slicer;
    std::size_t packets = 0;
    for (auto _ : state) {
        packets = 0;
        for (std::size_t frame = 0; frame < count; ++frame) {
            const std::vector<SlicedLine> lines = slicer.SliceFrame({samples + frame * kFrameSize, kFrameSize});
            packets += lines.size();
            benchmark::DoNotOptimize(lines.data());
        }
    }
    Finish(state, count, packets);
}
BENCHMARK(BM_Slicer)->ArgName("clean0_noisy1_vhs2")->DenseRange(0, 2);

#if QUORVIA_HAVE_ZVBI
void BM_ZvbiRawDecode(benchmark::State &state)
{
    std::string frames = Frames(static_cast<Source>(state.range(0)));
    if (frames.empty()) {
        state.SkipWithError("the VHS recording is not here");
        return;
    }
    vbi_raw_decoder decoder{};
    vbi_raw_decoder_init(&decoder);
    decoder.scanning = 625;
    decoder.sampling_format = VBI_PIXFMT_YUV420;
    decoder.sampling_rate = static_cast<int>(kSamplingRate);
    decoder.bytes_per_line = kSamplesPerLine;
    decoder.offset = 0; // slices the modulated frames best; no offset slices the VHS ones
    decoder.start[0] = kFirstFieldFirstLine;
    decoder.count[0] = kLinesPerField;
    decoder.start[1] = kSecondFieldFirstLine;
    decoder.count[1] = kLinesPerField;
    decoder.interlaced = FALSE;
    decoder.synchronous = TRUE;
    vbi_raw_decoder_add_services(&decoder, VBI_SLICED_TELETEXT_B, 0);
    auto *samples = reinterpret_cast<std::uint8_t *>(frames.data());
    const std::size_t count = frames.size() / kFrameSize;
    vbi_sliced sliced[kLinesPerFrame];
    std::size_t packets = 0;
    for (auto _ : state) {
        packets = 0;
        for (std::size_t frame = 0; frame < count; ++frame) {
            packets += static_cast<std::size_t>(vbi_raw_decode(&decoder, samples + frame * kFrameSize, sliced));
            benchmark::DoNotOptimize(sliced);
        }
    }
    vbi_raw_decoder_destroy(&decoder);
    Finish(state, count, packets);
}
BENCHMARK(BM_ZvbiRawDecode)->ArgName("clean0_noisy1_vhs2")->DenseRange(0, 2);
#endif

} // namespace

BENCHMARK_MAIN();
