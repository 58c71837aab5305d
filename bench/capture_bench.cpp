// Hand-over throughput: reader thread → main-thread DeliverBatch → packet handler.
#include "capture/VbiServer.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace quorvia {
namespace {

// A driver that answers every read at once with the same full batch.
class NeverWaitingDriver final : public DeviceDriver {
public:
    explicit NeverWaitingDriver(unsigned count) : batch_(vbi::kBatchSize, '\x55')
    {
        batch_[vbi::kBatchCountOffset] = static_cast<char>(count);
    }
    bool Control(std::uint32_t code, std::string_view, std::span<char> output) override
    {
        if (code == vbi::kReadBatch && output.size() == batch_.size())
            std::memcpy(output.data(), batch_.data(), batch_.size());
        return true;
    }
    void Close() override {}

private:
    std::string batch_;
};

void HandOver(benchmark::State &state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    auto registration = DeviceLink::Register([count](std::string_view path) {
        DriverProbe probe;
        probe.claimed = path == "bench:never-waits";
        if (probe.claimed)
            probe.driver = std::make_unique<NeverWaitingDriver>(count);
        return probe;
    });
    CallQueue::Main().BindToCurrentThread();
    TVbiServer server(nullptr);
    server.SetVXDName("bench:never-waits");
    std::int64_t packets = 0, batches = 0;
    server.OnAllData = [&](TObject *, std::string) { ++batches; };
    server.OnPacketAvailable = [&](TObject *, std::string packet) {
        benchmark::DoNotOptimize(packet.data());
        ++packets;
    };
    server.SetActive(true);
    for (auto _ : state) {
        const std::int64_t target = batches + 1;
        CallQueue::Main().RunUntil([&] { return batches >= target; },
                                   std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    server.SetActive(false);
    state.counters["batches/s"] = benchmark::Counter(static_cast<double>(batches), benchmark::Counter::kIsRate);
    state.counters["ns/packet"] = benchmark::Counter(static_cast<double>(packets) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(packets);
}
BENCHMARK(HandOver)->Arg(100)->Arg(10)->Arg(1)->UseRealTime();

} // namespace
} // namespace quorvia

BENCHMARK_MAIN();
