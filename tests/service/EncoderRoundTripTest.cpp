// The service decoder reads back what the driver's encoder builds: two implementations of
// the same packet layouts, written apart, must agree.
#include "driver/TeletextEncoder.h"
#include "service/ServiceDecoder.h"
#include "service/ServiceTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvia::service {
namespace {

namespace enc = teletext_encoder;

// Fails if triplet fields, links, designations or 8/30 fields are read from other bits than
// the encoder writes them to.
TEST(EncoderRoundTrip, PagePacketsAndServiceDataReadBack)
{
    ServiceDecoder decoder;
    PacketPosition at;
    const auto feed = [&](const std::string &packet) { decoder.Decode(packet, at), ++at.packet; };

    enc::Format1 magazineSets;
    magazineSets.default_g0g2 = 0x01;
    magazineSets.second_g0 = 0x22;
    feed(enc::Packet29Format1(7, magazineSets));
    feed(enc::Header(7, 0x08, 0x0003, {}, "PAGE 708"));
    const std::vector<std::uint32_t> triplets = {enc::Triplet(enc::RowAddress(5), enc::kSetActivePosition, 12),
                                                 enc::Triplet(12, enc::kG0WithDiacritic + 2, 'e')};
    feed(enc::Packet26(7, 0, triplets));
    std::array<enc::PageLink, 6> links;
    links[0] = {0x100, 0x3F7F};
    links[1] = {0x701, 0x0002};
    links[2] = {0x8A0, 0x3F7F};
    links[5] = {0x199, 0x3F7F};
    feed(enc::Packet27Links(7, links, true));
    enc::Format1 pageSets;
    pageSets.default_g0g2 = 0x04;
    pageSets.second_g0 = 0x08;
    feed(enc::Packet28Format1(7, pageSets));
    feed(enc::Header(7, 0xFF, 0x3F7F, {}, ""));

    const Subpage *s = decoder.Cache().Find(0x708, 0x0003);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->enhancements.size(), 2U);
    EXPECT_EQ(s->enhancements[0].address, enc::RowAddress(5));
    EXPECT_EQ(s->enhancements[0].mode, enc::kSetActivePosition);
    EXPECT_EQ(s->enhancements[0].data, 12);
    EXPECT_EQ(s->enhancements[1].address, 12);
    EXPECT_EQ(s->enhancements[1].mode, enc::kG0WithDiacritic + 2);
    EXPECT_EQ(s->enhancements[1].data, 'e');
    EXPECT_EQ(s->enhancements[2].mode, enc::kTerminationMarker) << "padding";
    ASSERT_TRUE(s->hasLinks);
    EXPECT_EQ(s->links[0].page, 0x100);
    EXPECT_EQ(s->links[1].page, 0x701);
    EXPECT_EQ(s->links[1].subcode, 2);
    EXPECT_EQ(s->links[2].page, 0x8A0);
    EXPECT_EQ(s->links[3].page, kNoPage);
    EXPECT_EQ(s->links[5].page, 0x199);
    EXPECT_EQ(s->linkControl & 0x8, 0x8) << "show row 24";
    ASSERT_TRUE(s->pageCharacterSets);
    EXPECT_EQ(s->pageCharacterSets->defaultG0G2, 0x04);
    EXPECT_EQ(s->pageCharacterSets->secondG0, 0x08);
    ASSERT_TRUE(decoder.Cache().Magazine(7).characterSets);
    EXPECT_EQ(decoder.Cache().Magazine(7).characterSets->defaultG0G2, 0x01);
    EXPECT_EQ(decoder.Cache().Magazine(7).characterSets->secondG0, 0x22);

    enc::ServiceData data;
    data.initial_page = {0x8A1, 0x3F7F};
    data.network = 0xFA6F;
    data.offset_half_hours = -7;
    // 2026-12-13 12:37:44 UTC: MJD 61387.
    data.utc = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours{12} +
               std::chrono::minutes{37} + std::chrono::seconds{44};
    data.status = "QUORVIA";
    feed(enc::Packet830Format1(data));
    const ServiceInfo &info = decoder.Cache().Service();
    ASSERT_TRUE(info.received && info.timeValid);
    EXPECT_EQ(info.initialPage.page, 0x8A1);
    EXPECT_EQ(info.networkId, 0xFA6F);
    EXPECT_EQ(info.localOffset, std::chrono::minutes(-210));
    EXPECT_EQ(info.utc, data.utc);
    EXPECT_EQ(ModifiedJulianDate(std::chrono::floor<std::chrono::days>(info.utc)), 61387);
    EXPECT_EQ(std::string(info.statusDisplay.begin(), info.statusDisplay.end()), "QUORVIA             ");
}

} // namespace
} // namespace quorvia::service
