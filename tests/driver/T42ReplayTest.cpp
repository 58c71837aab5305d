// Tests of T42 replay: opening, whole packets, looping and a faithful trip through a server.
#include "driver/T42Replay.h"

#include "capture/VbiServer.h"
#include "driver/StandardDrivers.h"
#include "driver/TeletextService.h"
#include "tests/driver/DriverRequests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace quorvia {
namespace {

using namespace std::chrono_literals;
using namespace quorvia::testing;

// A file in the test's temporary folder, removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string &contents) : path_(UniquePath())
    {
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    std::string Path() const { return path_.string(); }

private:
    static std::filesystem::path UniquePath()
    {
        static int serial = 0;
        return std::filesystem::path(::testing::TempDir()) /
               ("quorvia-replay-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".t42");
    }

    std::filesystem::path path_;
};

// `count` distinct packets: packet k is 42 bytes of value k + 1.
std::string DistinctPackets(unsigned count)
{
    std::string file;
    for (unsigned k = 0; k < count; ++k)
        file.append(vbi::kPacketSize, static_cast<char>(k + 1));
    return file;
}

// Fails if packets of the file are reordered, cut, padded, or not looped, or if trailing
// bytes that are no whole packet are played.
TEST(T42Replay, PlaysWholePacketsInOrderAndLoops)
{
    const TempFile file(DistinctPackets(5) + std::string(10, '\x7F'));
    std::string error;
    auto replay = T42Replay::Open(file.Path(), error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->PacketCount(), 5U);
    ASSERT_TRUE(SendMasks(*replay, vbi::kDefaultOddMask, vbi::kDefaultEvenMask));
    ASSERT_TRUE(Start(*replay));
    unsigned next = 0;
    for (int field = 0; field < 4; ++field) {
        std::string batch;
        ASSERT_TRUE(Read(*replay, batch));
        ASSERT_EQ(Count(batch), 12U);
        for (unsigned k = 0; k < 12; ++k, next = (next + 1) % 5)
            ASSERT_EQ(Slot(batch, k), std::string(vbi::kPacketSize, static_cast<char>(next + 1)))
                << "field " << field << " slot " << k;
    }
}

// Fails if a deselected line does not consume its packet: the stream would shift and
// later packets would land on the wrong lines.
TEST(T42Replay, DeselectedLinesSkipTheirPackets)
{
    const TempFile file(DistinctPackets(100));
    std::string error;
    auto replay = T42Replay::Open(file.Path(), error);
    ASSERT_TRUE(replay) << error;
    // Line 8 of the odd field only: packets 1, 25, 49 (one field of 12 packets in between).
    ASSERT_TRUE(SendMasks(*replay, 1U << (8 - kFirstOddMaskLine), 0));
    ASSERT_TRUE(Start(*replay));
    std::string seen;
    for (int field = 0; field < 6; ++field) {
        std::string batch;
        ASSERT_TRUE(Read(*replay, batch));
        for (unsigned k = 0; k < Count(batch); ++k)
            seen += Slot(batch, k)[0];
    }
    EXPECT_EQ(seen, std::string({2, 26, 50}));
}

struct OpenFailure {
    const char *name;
    std::string contents; // written to the file unless `missing`
    bool missing;
    bool directory;
    const char *reason;
};

class ReplayOpen : public ::testing::TestWithParam<OpenFailure> {};

// Fails if a file that cannot play is accepted, or its error does not name the path and why.
TEST_P(ReplayOpen, FailsNamingPathAndReason)
{
    const OpenFailure &failure = GetParam();
    const TempFile file(failure.contents);
    std::string path = file.Path();
    if (failure.missing)
        path += ".absent";
    if (failure.directory)
        path = ::testing::TempDir();
    std::string error;
    EXPECT_FALSE(T42Replay::Open(path, error));
    EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(failure.reason), std::string::npos) << error;

    // Through the device link the same message reaches the server.
    const auto drivers = RegisterStandardDrivers();
    std::string link_error;
    EXPECT_FALSE(DeviceLink::Open(std::string(DeviceLink::kDevicePrefix) + path, &link_error));
    EXPECT_EQ(link_error, error);
}

INSTANTIATE_TEST_SUITE_P(Files, ReplayOpen,
                         ::testing::Values(OpenFailure{"Empty", "", false, false, "no whole 42-byte packet"},
                                           OpenFailure{"OneByteShort", std::string(41, 'x'), false, false,
                                                       "no whole 42-byte packet (41 bytes)"},
                                           OpenFailure{"Missing", "", true, false, "No such file or directory"},
                                           OpenFailure{"Directory", "", false, true, "not a regular file"}),
                         [](const auto &test) { return test.param.name; });

// Fails if the replay takes the emulated card's name away from the card.
TEST(T42Replay, LeavesTheCardsNameAlone)
{
    EXPECT_FALSE(T42Replay::Probe(vbi::kDefaultDriverPath).claimed);
    EXPECT_FALSE(T42Replay::Probe("lumarvex.386").claimed);
    EXPECT_TRUE(T42Replay::Probe("/no/such/file.t42").claimed);
}

// Fails if a recording does not come out of a capture server exactly as it went in: every
// packet, in order, none twice, none lost at batch boundaries.
TEST(T42Replay, FileComesThroughTheServerUnchanged)
{
    TeletextService service;
    std::string recording;
    for (const std::string &packet : service.NextPackets(700))
        recording += packet;
    const TempFile file(recording);

    const auto drivers = RegisterStandardDrivers();
    TVbiServer server(nullptr);
    server.SetVXDName(file.Path());
    std::string received;
    server.OnPacketAvailable = [&](TObject *, std::string packet) { received += packet; };
    server.SetActive(true);
    ASSERT_TRUE(server.Active()) << server.LastError();
    ASSERT_TRUE(CallQueue::Main().RunUntil([&] { return received.size() >= recording.size(); },
                                           std::chrono::steady_clock::now() + 10s))
        << received.size() / vbi::kPacketSize << " packets of " << recording.size() / vbi::kPacketSize;
    server.SetActive(false);
    EXPECT_TRUE(received.starts_with(recording)) << "the first pass differs from the file";
}

} // namespace
} // namespace quorvia
