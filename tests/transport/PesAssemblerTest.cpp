// PES packets put back together from packet payloads, and where they end.
#include "transport/PesAssembler.h"

#include "tests/support/TsBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvia::transport {
namespace {

struct Ended {
    std::string bytes;
    std::uint64_t offset;
    bool cut;
};

class PesAssemblerTest : public ::testing::Test {
protected:
    void Feed(std::string_view payload, bool unitStart, std::uint64_t offset = 0)
    {
        assembler.Feed(payload, unitStart, offset, -1, handler);
    }

    PesAssembler assembler;
    std::vector<Ended> ended;
    const PesAssembler::Handler handler = [this](const PesAssembler::Pes &pes) {
        ended.push_back({std::string(pes.bytes), pes.offset, pes.cut});
    };
};

// Fails if a PES is handed on before it is whole, with the padding after it, or with the
// offset of a later packet.
TEST_F(PesAssemblerTest, EndsWhenTheAnnouncedLengthIsThere)
{
    const std::string pes = testing::PesPacket(std::string(300, '\x10'), 90000);
    Feed(pes.substr(0, 184), true, 1000);
    EXPECT_TRUE(ended.empty());
    Feed(pes.substr(184) + std::string(40, '\xFF'), false, 1188);
    Feed("stray", false, 2376);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].bytes, pes);
    EXPECT_EQ(ended[0].offset, 1000u);
    EXPECT_FALSE(ended[0].cut);
}

// Fails if a PES without a length grows without bound when its PID's unit starts are lost.
TEST_F(PesAssemblerTest, CutsAnUnboundedPesAtOneMebibyte)
{
    Feed(testing::PesPacket("\x10", 0, 0xBD, true), true);
    const std::string filler(184, '\x55');
    for (int n = 0; n < 6000; ++n)
        Feed(filler, false);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].cut);
    EXPECT_GE(ended[0].bytes.size(), std::size_t{1} << 20);
    EXPECT_LT(ended[0].bytes.size(), (std::size_t{1} << 20) + 184);
    EXPECT_FALSE(assembler.Active()) << "the rest waits for the next unit start";
}

} // namespace
} // namespace quorvia::transport
