// Device link: naming, driver choice, requests and closing.
#include "platform/DeviceLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace quorvia {
namespace {

struct DriverLog {
    std::atomic<int> controls{0}, closes{0}, destroyed{0};
};

class LoggingDriver final : public DeviceDriver {
public:
    LoggingDriver(DriverLog &log, char mark) : log_(log), mark_(mark) {}
    ~LoggingDriver() override { ++log_.destroyed; }
    bool Control(std::uint32_t code, std::string_view, std::span<char> output) override
    {
        ++log_.controls;
        if (!output.empty())
            output[0] = mark_;
        return code == 1;
    }
    void Close() override { ++log_.closes; }

private:
    DriverLog &log_;
    char mark_;
};

DriverFactory Claiming(std::string path, DriverLog &log, char mark)
{
    return [path, &log, mark](std::string_view asked) {
        DriverProbe probe;
        probe.claimed = asked == path;
        if (probe.claimed)
            probe.driver = std::make_unique<LoggingDriver>(log, mark);
        return probe;
    };
}

// Fails if names without the device prefix open, or an unclaimed path opens anything.
TEST(DeviceLink, OpenNeedsThePrefixAndAClaimingDriver)
{
    DriverLog log;
    auto registration = DeviceLink::Register(Claiming("link:a", log, 'a'));
    std::string error;
    EXPECT_FALSE(DeviceLink::Open("link:a", &error));
    EXPECT_NE(error.find("link:a"), std::string::npos) << error;
    EXPECT_FALSE(DeviceLink::Open("\\\\.\\", &error));
    EXPECT_FALSE(DeviceLink::Open("\\\\.\\link:b", &error));
    EXPECT_NE(error.find("link:b"), std::string::npos) << error;
    EXPECT_TRUE(DeviceLink::Open("\\\\.\\link:a"));
}

// Fails if a later registration cannot take over a path, or a dropped one still answers.
TEST(DeviceLink, NewestRegistrationWinsAndUnregisteringRestores)
{
    DriverLog old_log, new_log;
    auto older = DeviceLink::Register(Claiming("link:x", old_log, 'o'));
    char out[1] = {0};
    {
        auto newer = DeviceLink::Register(Claiming("link:x", new_log, 'n'));
        auto handle = DeviceLink::Open("\\\\.\\link:x");
        EXPECT_TRUE(DeviceLink::Control(handle, 1, {}, out));
        EXPECT_EQ(out[0], 'n');
    }
    auto handle = DeviceLink::Open("\\\\.\\link:x");
    EXPECT_TRUE(DeviceLink::Control(handle, 1, {}, out));
    EXPECT_EQ(out[0], 'o');
}

// Fails if a closed handle still reaches its driver, the driver is told twice, or a copy
// held by a pending request loses the driver under it.
TEST(DeviceLink, CloseTellsTheDriverOnceAndKeepsItAliveForCopies)
{
    DriverLog log;
    auto registration = DeviceLink::Register(Claiming("link:c", log, 'c'));
    auto handle = DeviceLink::Open("\\\\.\\link:c");
    char out[1] = {0};
    EXPECT_TRUE(DeviceLink::Control(handle, 1, {}, out));
    EXPECT_FALSE(DeviceLink::Control(handle, 2, {}, out)) << "driver refusal must show";
    DeviceHandle in_flight = handle;
    DeviceLink::Close(handle);
    EXPECT_FALSE(handle);
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.destroyed, 0);
    EXPECT_FALSE(DeviceLink::Control(in_flight, 1, {}, out));
    DeviceLink::Close(in_flight);
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_FALSE(DeviceLink::Control(DeviceHandle(), 1, {}, out));
}

} // namespace
} // namespace quorvia
