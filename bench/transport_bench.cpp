// Demultiplexing speed: Teletext out of transport streams in memory, in MB/s of input.
#include "transport/TeletextDemux.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvia::transport {
namespace {

constexpr std::size_t kPiece = 64 * 1024;  // what a reader of a file or pipe pushes at a time

std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The ARTE recording: 1,987 packets, most of them Teletext (the recording keeps little else).
const std::string &Arte()
{
    static const std::string bytes = ReadFile(std::filesystem::path(QUORVIA_TEST_DATA) / "ts/fr-arte-dvb-subtitles.ts");
    return bytes;
}

// A broadcast-like mix made from it: each ARTE packet followed by 30 video packets of another
// PID, as in a multiplex where Teletext is a few percent of the rate (11.6 MB).
const std::string &Mix()
{
    static const std::string bytes = [] {
        std::string video(188, '\xAA');
        video[0] = '\x47';
        video[1] = '\x01';
        video[2] = '\x11';
        std::string mix;
        const std::string &arte = Arte();
        mix.reserve(arte.size() * 31);
        for (std::size_t at = 0; at + 188 <= arte.size(); at += 188) {
            mix.append(arte, at, 188);
            for (int n = 0; n < 30; ++n) {
                video[3] = static_cast<char>(0x10 | (n & 0x0F));
                mix += video;
            }
        }
        return mix;
    }();
    return bytes;
}

void Demux(benchmark::State &state, const std::string &bytes)
{
    if (bytes.empty()) {
        state.SkipWithError("no input");
        return;
    }
    std::uint64_t units = 0;
    for (auto _ : state) {
        TeletextDemux demux;
        demux.OnPacket = [&](const TeletextUnit &unit) { units += unit.packet.size() == 42; };
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            demux.Push(std::string_view(bytes).substr(at, kPiece));
        demux.Finish();
    }
    benchmark::DoNotOptimize(units);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.counters["units"] = static_cast<double>(units) / static_cast<double>(state.iterations());
}

// Teletext almost alone: PES assembly and data units dominate.
void BM_DemuxArte(benchmark::State &state) { Demux(state, Arte()); }
BENCHMARK(BM_DemuxArte)->Unit(benchmark::kMillisecond);

// Mostly packets of other PIDs: the skipping path, what decides against reading the disk.
void BM_DemuxMix(benchmark::State &state) { Demux(state, Mix()); }
BENCHMARK(BM_DemuxMix)->Unit(benchmark::kMillisecond);

// The RAI recording: four Teletext PIDs among video and audio, all delivered.
void BM_DemuxRaiAll(benchmark::State &state)
{
    static const std::string bytes = ReadFile(std::filesystem::path(QUORVIA_SHARED_DATA) / "ts/it-rai-dvb-televideo.ts");
    if (bytes.empty()) {
        state.SkipWithError("no " QUORVIA_SHARED_DATA "/ts/it-rai-dvb-televideo.ts");
        return;
    }
    std::uint64_t units = 0;
    for (auto _ : state) {
        TeletextDemux demux;
        demux.SelectAll();
        demux.OnPacket = [&](const TeletextUnit &) { ++units; };
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            demux.Push(std::string_view(bytes).substr(at, kPiece));
        demux.Finish();
    }
    benchmark::DoNotOptimize(units);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DemuxRaiAll)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvia::transport

BENCHMARK_MAIN();
