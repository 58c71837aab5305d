// Scripted capture driver for tests: replays queued batches and refuses chosen requests.
#pragma once

#include "platform/DeviceLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvia::testing {

// A batch of `count` (the byte at offset 12) with `filled` slots holding distinct packets:
// slot k is 42 bytes of value (seed + k) & 0xFF.
std::string MakeBatch(unsigned count, unsigned filled, unsigned seed = 1);
// A batch holding exactly these packets (each cut or padded to 42 bytes).
std::string MakeBatch(const std::vector<std::string> &packets);

// Shared state of one fake driver path. Registered under "fake:<name>" while it lives.
// ReadBatch waits for a queued batch and returns at once (untouched) once capture is stopped
// or the device closed; with `endless_batch` set it never waits.
class FakeDriver {
public:
    explicit FakeDriver(std::string name = "card");
    ~FakeDriver();

    std::string Path() const { return "fake:" + name_; }

    struct Counts {
        int opens = 0, closes = 0, destroyed = 0, masks = 0, starts = 0, stops = 0, reads = 0;
    };
    Counts counts() const;
    // Each SendLineMasks input as four words.
    std::vector<std::array<std::uint32_t, 4>> masks() const;
    bool capturing() const;

    void Push(std::string batch);
    void SetEndlessBatch(std::string batch);

    // Refusals; `refuse_start_call` refuses the n-th start request of each open (1 or 2).
    void RefuseOpen(bool refuse);
    void RefuseMasks(bool refuse);
    void RefuseStartCall(int call);
    void RefuseStop(bool refuse);

    // Blocks until `condition` (evaluated under the driver's lock) holds or the timeout passes.
    bool WaitUntil(const std::function<bool(const Counts &)> &condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    class Instance;
    friend class Instance;

    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Counts counts_;
    std::vector<std::array<std::uint32_t, 4>> masks_;
    std::deque<std::string> batches_;
    std::string endless_;
    bool refuseOpen_ = false, refuseMasks_ = false, refuseStop_ = false;
    int refuseStartCall_ = 0;
    bool capturing_ = false;
    std::uint64_t generation_ = 0; // bumps on every open, so an old handle's reads end
    DeviceLink::Registration registration_;
};

} // namespace quorvia::testing
