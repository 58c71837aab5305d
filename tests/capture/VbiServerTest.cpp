// Capture server behaviour through the device link, driven by the scripted fake driver.
#include "capture/VbiServer.h"

#include "tests/support/FakeDriver.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace quorvia {
namespace {

using namespace std::chrono_literals;
using testing::FakeDriver;
using testing::MakeBatch;

// Runs hand-overs on this (the main) thread until `done` holds; false after 10 s.
bool PumpUntil(const std::function<bool()> &done)
{
    return CallQueue::Main().RunUntil(done, std::chrono::steady_clock::now() + 10s);
}

struct Received {
    std::vector<std::string> batches;
    std::vector<std::string> packets;
    std::vector<TObject *> senders;
};

class VbiServerTest : public ::testing::Test {
protected:
    VbiServerTest()
    {
        server->SetVXDName(driver.Path());
        server->OnAllData = [this](TObject *sender, std::string batch) {
            got.senders.push_back(sender);
            got.batches.push_back(std::move(batch));
        };
        server->OnPacketAvailable = [this](TObject *sender, std::string packet) {
            got.senders.push_back(sender);
            got.packets.push_back(std::move(packet));
        };
    }

    // Pushes `batch`, then a one-packet marker batch, and pumps until the marker arrived:
    // everything `batch` produces has been delivered by then.
    void DeliverThenMark(std::string batch)
    {
        driver.Push(std::move(batch));
        driver.Push(MakeBatch(1, 1, 0xEE));
        ASSERT_TRUE(PumpUntil([&] { return !got.batches.empty() && got.batches.back()[16] == '\xEE'; }))
            << "marker batch not delivered within 10 s";
        got.batches.pop_back();
        if (!got.packets.empty() && got.packets.back()[0] == '\xEE')
            got.packets.pop_back();
    }

    FakeDriver driver;
    std::unique_ptr<TVbiServer> server = std::make_unique<TVbiServer>(nullptr);
    Received got;
};

TEST_F(VbiServerTest, ConstructedIdleWithDefaults)
{
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(server->Priority(), TThreadPriority::tpHighest);
    EXPECT_EQ(server->OddVBIMask(), 0x1FFFF);
    EXPECT_EQ(server->EvenVBIMask(), 0x3FFFF);
    EXPECT_EQ(TVbiServer(nullptr).VXDName(), "C:\\WINDOWS\\SYSTEM\\LUMARVEX.386");
    EXPECT_TRUE(server->ReaderThread().Suspended());
    EXPECT_EQ(driver.counts().opens, 0);
}

// Fails if activation sends the wrong words, in the wrong order, or repeats on a second write.
TEST_F(VbiServerTest, ActivationOpensSendsMasksAndStartsTwiceOnce)
{
    server->SetOddVBIMask(0x7);
    server->SetEvenVBIMask(static_cast<std::int32_t>(0x80001001u)); // high bits pass unchanged
    server->SetActive(true);
    server->SetActive(true);
    EXPECT_TRUE(server->Active());
    const auto counts = driver.counts();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.masks, 1);
    EXPECT_EQ(counts.starts, 2);
    ASSERT_EQ(driver.masks().size(), 1u);
    EXPECT_EQ(driver.masks()[0], (std::array<std::uint32_t, 4>{2000, 0x7, 0x80001001u, 0}));
    EXPECT_TRUE(driver.WaitUntil([](const auto &c) { return c.reads >= 1; })) << "reader never read";
}

TEST_F(VbiServerTest, EmptyPathOrFailedOpenLeavesInactive)
{
    server->SetVXDName("");
    server->SetActive(true);
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(driver.counts().opens, 0);

    server->SetVXDName(driver.Path());
    driver.RefuseOpen(true);
    server->SetActive(true);
    EXPECT_FALSE(server->Active());
    EXPECT_NE(server->LastError().find(driver.Path()), std::string::npos) << server->LastError();

    server->SetVXDName("no-such-driver-anywhere");
    server->SetActive(true);
    EXPECT_FALSE(server->Active());
    EXPECT_NE(server->LastError().find("no-such-driver-anywhere"), std::string::npos) << server->LastError();
}

struct Refusal {
    const char *name;
    bool masks;
    int start_call;
    int expected_starts;
};

class RefusedActivation : public VbiServerTest, public ::testing::WithParamInterface<Refusal> {};

// Fails if a refused request leaves the device open, the server active or the reader running,
// or if later requests are still sent.
TEST_P(RefusedActivation, ClosesDeviceAndStaysIdle)
{
    driver.RefuseMasks(GetParam().masks);
    driver.RefuseStartCall(GetParam().start_call);
    server->SetActive(true);
    EXPECT_FALSE(server->Active());
    const auto counts = driver.counts();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.closes, 1);
    EXPECT_EQ(counts.starts, GetParam().expected_starts);
    EXPECT_EQ(counts.reads, 0);
    EXPECT_TRUE(server->ReaderThread().Suspended());

    // A later activation that the driver accepts works normally.
    driver.RefuseMasks(false);
    driver.RefuseStartCall(0);
    server->SetActive(true);
    EXPECT_TRUE(server->Active());
    DeliverThenMark(MakeBatch(2, 2));
    EXPECT_EQ(got.packets.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedActivation,
                         ::testing::Values(Refusal{"Masks", true, 0, 0}, Refusal{"FirstStart", false, 1, 1},
                                           Refusal{"SecondStart", false, 2, 2}),
                         [](const auto &test) { return std::string(test.param.name); });

// Fails if a refused stop closes the device, clears Active or lets batches through, or if
// the retry does not fully recover.
TEST_F(VbiServerTest, RefusedStopKeepsActiveUntilRetrySucceeds)
{
    server->SetActive(true);
    DeliverThenMark(MakeBatch(1, 1));
    ASSERT_EQ(got.packets.size(), 1u);
    got = {};

    driver.RefuseStop(true);
    server->SetActive(false);
    EXPECT_TRUE(server->Active());
    EXPECT_EQ(driver.counts().closes, 0);
    server->SetActive(true); // "Stop refused" + true: nothing
    EXPECT_EQ(driver.counts().opens, 1);

    // The driver still captures; its batch must wait for the next activation.
    driver.Push(MakeBatch(1, 1, 0x42));
    ASSERT_TRUE(driver.WaitUntil([](const auto &c) { return c.reads >= 3; }));
    CallQueue::Main().RunFor(50ms); // nothing may be queued; a wrong design would deliver here
    EXPECT_TRUE(got.batches.empty());

    driver.RefuseStop(false);
    server->SetActive(false);
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(driver.counts().closes, 1);

    server->SetActive(true);
    EXPECT_EQ(driver.counts().opens, 2);
    DeliverThenMark(MakeBatch(1, 1, 0x43));
    ASSERT_EQ(got.batches.size(), 2u) << "the held batch and the new one";
    EXPECT_EQ(got.batches[0][16], '\x42');
    EXPECT_EQ(got.batches[1][16], '\x43');
}

struct CountCase {
    unsigned count;
    unsigned filled;
    std::size_t all_data;
    std::size_t packets;
};

class BatchCount : public VbiServerTest, public ::testing::WithParamInterface<CountCase> {};

// Fails if the count byte is misread, a batch of 0 fires anything, or slots past 100 are read.
TEST_P(BatchCount, FiresAllDataOnceAndOnePacketPerSlot)
{
    const auto [count, filled, all_data, packets] = GetParam();
    server->SetActive(true);
    const std::string batch = MakeBatch(count, filled, 7);
    DeliverThenMark(batch);
    ASSERT_EQ(got.batches.size(), all_data);
    if (all_data) {
        EXPECT_EQ(got.batches[0], batch);
    }
    ASSERT_EQ(got.packets.size(), packets);
    for (std::size_t k = 0; k < packets; ++k)
        EXPECT_EQ(got.packets[k], batch.substr(16 + 42 * k, 42)) << "packet " << k;
    for (TObject *sender : got.senders)
        EXPECT_EQ(sender, server.get());
}

INSTANTIATE_TEST_SUITE_P(Counts, BatchCount,
                         ::testing::Values(CountCase{0, 3, 0, 0}, CountCase{3, 3, 1, 3}, CountCase{100, 100, 1, 100},
                                           CountCase{255, 100, 1, 100}),
                         [](const auto &test) { return "N" + std::to_string(test.param.count); });

// Fails if zero bytes inside a packet cut it short.
TEST_F(VbiServerTest, PacketsKeepZeroBytes)
{
    server->SetActive(true);
    std::string packet(42, '\0');
    packet[41] = 'x';
    DeliverThenMark(MakeBatch({packet}));
    ASSERT_EQ(got.packets.size(), 1u);
    EXPECT_EQ(got.packets[0], packet);
}

// Fails if packets keep flowing after a handler switched capture off mid-batch.
TEST_F(VbiServerTest, HandlerSwitchingOffStopsTheRestOfTheBatch)
{
    server->SetActive(true);
    int calls = 0;
    server->OnPacketAvailable = [&](TObject *, std::string) {
        ++calls;
        server->SetActive(false);
    };
    driver.Push(MakeBatch(5, 5));
    ASSERT_TRUE(PumpUntil([&] { return !got.batches.empty(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server->Active());
}

// Fails if a batch handed over while inactive still reaches the packet handler.
TEST_F(VbiServerTest, AllDataHandlerSwitchingOffSuppressesPackets)
{
    server->SetActive(true);
    server->OnAllData = [&](TObject *, std::string batch) {
        got.batches.push_back(std::move(batch));
        server->SetActive(false);
    };
    driver.Push(MakeBatch(4, 4));
    ASSERT_TRUE(PumpUntil([&] { return !got.batches.empty(); }));
    EXPECT_TRUE(got.packets.empty());
}

// Fails if the loop calls an emptied handler slot, or keeps calling a replaced handler.
TEST_F(VbiServerTest, HandlerRemovingOrReplacingItselfMidBatch)
{
    server->SetActive(true);
    int first = 0, second = 0;
    server->OnPacketAvailable = [&](TObject *, std::string) {
        if (++first == 2)
            server->OnPacketAvailable = nullptr;
    };
    DeliverThenMark(MakeBatch(5, 5));
    EXPECT_EQ(first, 2);

    server->OnPacketAvailable = [&](TObject *, std::string) {
        ++first;
        server->OnPacketAvailable = [&](TObject *, std::string) { ++second; };
    };
    first = 0;
    DeliverThenMark(MakeBatch(5, 5));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 4 + 1) << "four rest packets plus the marker";
}

// Fails if new masks or path reach a running capture instead of waiting for the next start.
TEST_F(VbiServerTest, MasksWrittenWhileActiveApplyAtNextActivation)
{
    server->SetActive(true);
    server->SetOddVBIMask(1);
    server->SetEvenVBIMask(2);
    EXPECT_EQ(driver.counts().masks, 1);
    server->SetActive(false);
    server->SetActive(true);
    ASSERT_EQ(driver.masks().size(), 2u);
    EXPECT_EQ(driver.masks()[1][1], 1u);
    EXPECT_EQ(driver.masks()[1][2], 2u);
}

// Fails if an escaping exception kills the process, changes Active or lets deliveries go on.
TEST_F(VbiServerTest, HandlerExceptionEndsTheReader)
{
    server->SetActive(true);
    server->OnPacketAvailable = [](TObject *, std::string) { throw std::runtime_error("handler failed"); };
    driver.Push(MakeBatch(2, 2));
    ASSERT_TRUE(PumpUntil([&] { return !got.batches.empty(); }));
    ASSERT_TRUE(server->ReaderThread().WaitUntilFinished(10s)) << "reader did not end";
    EXPECT_TRUE(server->Active());
    EXPECT_EQ(got.batches.size(), 1u);
    ASSERT_TRUE(server->ReaderThread().FatalException());

    // Later activations still drive the device, but nothing is delivered any more.
    server->SetActive(false);
    server->SetActive(true);
    EXPECT_TRUE(server->Active());
    EXPECT_EQ(driver.counts().opens, 2);
    const int reads = driver.counts().reads;
    driver.Push(MakeBatch(1, 1));
    EXPECT_EQ(CallQueue::Main().RunPending(), 0u);
    EXPECT_EQ(driver.counts().reads, reads);
}

struct PriorityCase {
    TThreadPriority priority;
    int nice;
};

class ReaderPriority : public VbiServerTest, public ::testing::WithParamInterface<PriorityCase> {};

// Fails if a priority written while idle waits for activation, or maps to the wrong nice value.
TEST_P(ReaderPriority, AppliesAtOnceWhileInactive)
{
    const auto [priority, nice] = GetParam();
    server->SetPriority(priority);
    EXPECT_EQ(server->Priority(), priority);
    EXPECT_EQ(server->ReaderThread().Priority(), priority);
    errno = 0;
    const int actual = getpriority(PRIO_PROCESS, static_cast<id_t>(server->ReaderThread().ThreadId()));
    if (nice < 0 && geteuid() != 0)
        EXPECT_LE(actual, 0) << "refused raise must stay as close to the request as allowed";
    else
        EXPECT_EQ(actual, nice);
    EXPECT_EQ(sched_getscheduler(server->ReaderThread().ThreadId()),
              priority == TThreadPriority::tpIdle ? SCHED_IDLE : SCHED_OTHER);
}

INSTANTIATE_TEST_SUITE_P(Levels, ReaderPriority,
                         ::testing::Values(PriorityCase{TThreadPriority::tpIdle, 19},
                                           PriorityCase{TThreadPriority::tpLowest, 10},
                                           PriorityCase{TThreadPriority::tpLower, 5},
                                           PriorityCase{TThreadPriority::tpNormal, 0},
                                           PriorityCase{TThreadPriority::tpHigher, -5},
                                           PriorityCase{TThreadPriority::tpHighest, -10},
                                           PriorityCase{TThreadPriority::tpTimeCritical, -20}));

enum class TearDownState { Idle, ReadingWithNoData, WaitingForHandOver, StopRefused, ReaderDead };

class TearDown : public VbiServerTest, public ::testing::WithParamInterface<TearDownState> {};

// Fails if destruction hangs, leaves the device open or delivers afterwards.
TEST_P(TearDown, NeverHangsClosesTheDeviceAndDeliversNothingAfter)
{
    int delivered = 0;
    server->OnAllData = [&](TObject *, std::string) { ++delivered; };
    switch (GetParam()) {
    case TearDownState::Idle:
        break;
    case TearDownState::ReadingWithNoData:
        server->SetActive(true);
        ASSERT_TRUE(driver.WaitUntil([](const auto &c) { return c.reads >= 1; }));
        break;
    case TearDownState::WaitingForHandOver:
        server->SetActive(true);
        driver.Push(MakeBatch(1, 1));
        driver.Push(MakeBatch(1, 1));
        // The reader has taken the first batch and now waits for us, who do not pump.
        ASSERT_TRUE(driver.WaitUntil([](const auto &c) { return c.reads >= 1; }));
        break;
    case TearDownState::StopRefused:
        server->SetActive(true);
        driver.RefuseStop(true);
        server->SetActive(false);
        ASSERT_TRUE(server->Active());
        break;
    case TearDownState::ReaderDead:
        server->SetActive(true);
        server->OnAllData = [&](TObject *, std::string) {
            ++delivered;
            throw std::runtime_error("x");
        };
        driver.Push(MakeBatch(1, 1));
        ASSERT_TRUE(PumpUntil([&] { return delivered > 0; }));
        ASSERT_TRUE(server->ReaderThread().WaitUntilFinished(10s));
        break;
    }
    server.reset();
    const int before = delivered;
    CallQueue::Main().RunPending();
    EXPECT_EQ(delivered, before) << "a call for the destroyed server ran";
    const auto counts = driver.counts();
    EXPECT_EQ(counts.closes, counts.opens) << "device left open";
    EXPECT_FALSE(driver.capturing());
}

INSTANTIATE_TEST_SUITE_P(States, TearDown,
                         ::testing::Values(TearDownState::Idle, TearDownState::ReadingWithNoData,
                                           TearDownState::WaitingForHandOver, TearDownState::StopRefused,
                                           TearDownState::ReaderDead));

// Fails if a server's packets reach another server's handlers or a reader hands over another
// reader's batch.
TEST(TwoServers, EachDeliversItsOwnBatches)
{
    FakeDriver first_driver("first"), second_driver("second");
    TVbiServer first(nullptr), second(nullptr);
    EXPECT_EQ(CurrentServer(), &second);
    first.SetVXDName(first_driver.Path());
    second.SetVXDName(second_driver.Path());
    std::vector<std::string> from_first, from_second;
    first.OnPacketAvailable = [&](TObject *sender, std::string packet) {
        EXPECT_EQ(sender, &first);
        from_first.push_back(packet);
    };
    second.OnPacketAvailable = [&](TObject *sender, std::string packet) {
        EXPECT_EQ(sender, &second);
        from_second.push_back(packet);
    };
    first.SetActive(true);
    second.SetActive(true);
    for (unsigned i = 0; i < 50; ++i) {
        first_driver.Push(MakeBatch(2, 2, 0x10));
        second_driver.Push(MakeBatch(3, 3, 0x80));
    }
    ASSERT_TRUE(PumpUntil([&] { return from_first.size() == 100 && from_second.size() == 150; }));
    for (const auto &packet : from_first)
        EXPECT_TRUE(packet[0] == 0x10 || packet[0] == 0x11);
    for (const auto &packet : from_second)
        EXPECT_GE(static_cast<unsigned char>(packet[0]), 0x80u);
}

TEST(CurrentServerTest, FollowsConstructionAndClearsWhenThatServerGoes)
{
    auto a = std::make_unique<TVbiServer>(nullptr);
    EXPECT_EQ(CurrentServer(), a.get());
    {
        TVbiServer b(nullptr);
        EXPECT_EQ(CurrentServer(), &b);
    }
    EXPECT_EQ(CurrentServer(), nullptr) << "must not dangle";
}

// Fails if an owned server outlives its owner.
TEST(Ownership, ServerIsDestroyedWithItsOwner)
{
    FakeDriver driver("owned");
    auto owner = std::make_unique<TComponent>(nullptr);
    auto *server = new TVbiServer(owner.get());
    server->SetVXDName(driver.Path());
    server->SetActive(true);
    ASSERT_TRUE(server->Active());
    owner.reset();
    EXPECT_EQ(driver.counts().closes, 1);
}

} // namespace
} // namespace quorvia
