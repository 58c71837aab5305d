// Tests of the generated Teletext service: valid coding and a service that looks real.
#include "driver/TeletextService.h"

#include "tests/driver/TeletextCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

namespace quorvia {
namespace {

using namespace quorvia::testing;

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Enough for two and a half cycles.
constexpr std::size_t kPackets = 4000;

// Fails if the header loses its service name, page number, date or clock, or is not exactly
// 32 characters (the rest of the row would shift).
TEST(TeletextService, HeaderTextShowsServicePageDateAndClock)
{
    const auto when = LocalTime(2026, 12, 13, 9, 41, 7);
    EXPECT_EQ(TeletextService::HeaderText("100", when), "QUORVIA P100 Sun 13 Dec\x03" "09:41:07");
    EXPECT_EQ(TeletextService::HeaderText("888", LocalTime(2027, 1, 4, 23, 5, 59)),
              "QUORVIA P888 Mon 04 Jan\x03" "23:05:59");
}

// Fails if any packet is not 42 bytes, has an address, header byte or text byte that a
// decoder would reject.
TEST(TeletextService, EveryPacketIsValidlyCoded)
{
    TeletextService service;
    const auto packets = service.NextPackets(kPackets);
    ASSERT_EQ(packets.size(), kPackets);
    for (std::size_t k = 0; k < packets.size(); ++k) {
        const std::string &packet = packets[k];
        ASSERT_EQ(packet.size(), 42U) << "packet " << k;
        const auto address = DecodeAddress(packet);
        ASSERT_TRUE(address) << "packet " << k;
        ASSERT_LE(address->row, 24) << "packet " << k;
        if (address->row == 0) {
            ASSERT_TRUE(DecodeHeader(packet)) << "packet " << k;
        }
        for (std::size_t i = address->row == 0 ? 10 : 2; i < 42; ++i)
            ASSERT_TRUE(HasOddParity(packet[i])) << "packet " << k << " byte " << i;
    }
}

// Fails if the clock in the headers does not follow the service's clock.
TEST(TeletextService, HeaderClockIsLive)
{
    auto now = LocalTime(2026, 12, 13, 9, 41, 7);
    TeletextService service([&] { return now; });
    const auto first = DecodeHeader(service.NextPacket());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text.substr(24), "09:41:07");
    now += std::chrono::seconds(75);
    for (int k = 0; k < 200; ++k) {
        const auto header = DecodeHeader(service.NextPacket());
        if (header) {
            EXPECT_EQ(header->text.substr(24), "09:42:22");
            return;
        }
    }
    FAIL() << "no second header in 200 packets";
}

// The page number as a viewer types it: magazine 8 reads as 8, not 0.
unsigned Typed(const PageHeader &header)
{
    return header.Number() < 0x100 ? header.Number() + 0x800 : header.Number();
}

std::string Label(const PageHeader &header)
{
    char label[16];
    std::snprintf(label, sizeof label, "%03X", Typed(header));
    return label;
}

struct Broadcast {
    std::vector<PageHeader> headers;        // in order
    std::vector<std::size_t> header_index;  // packet index of each header
    std::map<unsigned, std::vector<std::string>> rows; // rows of the first copy of each page
    bool colour_codes = false;
};

Broadcast Watch(std::size_t packets)
{
    TeletextService service;
    Broadcast seen;
    unsigned current[9] = {};
    for (std::size_t k = 0; k < packets; ++k) {
        const std::string packet = service.NextPacket();
        const auto address = DecodeAddress(packet);
        if (!address)
            continue;
        if (const auto header = DecodeHeader(packet)) {
            seen.headers.push_back(*header);
            seen.header_index.push_back(k);
            current[header->magazine] = header->Number();
            continue;
        }
        const std::string text = RowText(packet);
        auto &rows = seen.rows[current[address->magazine]];
        if (rows.size() < 25)
            rows.resize(25);
        if (rows[address->row].empty())
            rows[address->row] = text;
        for (char c : text)
            if (c >= 0x01 && c <= 0x07)
                seen.colour_codes = true;
    }
    return seen;
}

// Fails if the index does not come round every few seconds (at 600 packets a second).
TEST(TeletextService, IndexComesRoundEveryFewSeconds)
{
    const Broadcast seen = Watch(kPackets);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < seen.headers.size(); ++i)
        if (seen.headers[i].Number() == 0x100)
            at.push_back(seen.header_index[i]);
    ASSERT_GE(at.size(), 2U);
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 600U) << "cycle shorter than a second";
        EXPECT_LE(at[i] - at[i - 1], 3000U) << "cycle longer than five seconds";
    }
}

// Fails if the service lacks what a decoder needs to show a real-looking service: several
// magazines including 8, more than one page in each (a page completes only when another
// of its magazine follows), an erase flag, colour codes.
TEST(TeletextService, LooksLikeARealService)
{
    const Broadcast seen = Watch(kPackets);
    std::map<int, std::set<unsigned>> pages;
    bool erase = false, subtitle = false;
    for (const PageHeader &header : seen.headers) {
        pages[header.magazine].insert(header.page);
        erase = erase || header.erase;
        subtitle = subtitle || (header.subtitle && header.Number() == 0x888);
        EXPECT_TRUE(header.serial);
        EXPECT_TRUE(header.text.starts_with("QUORVIA P" + Label(header))) << header.text;
    }
    for (int magazine = 1; magazine <= 8; ++magazine)
        EXPECT_GE(pages[magazine].size(), 2U) << "magazine " << magazine;
    EXPECT_TRUE(pages[8].contains(0x88)) << "no page 888";
    EXPECT_TRUE(erase);
    EXPECT_TRUE(subtitle) << "888 is not flagged as subtitles";
    EXPECT_TRUE(seen.colour_codes);
}

// Fails if a page named on the index is never sent.
TEST(TeletextService, IndexListsPagesThatAreSent)
{
    const Broadcast seen = Watch(kPackets);
    std::set<unsigned> sent;
    for (const PageHeader &header : seen.headers)
        sent.insert(Typed(header));
    ASSERT_TRUE(seen.rows.contains(0x100));
    std::set<unsigned> listed;
    // Page numbers on the index are the rows' runs of three digits starting 1 to 8.
    for (const std::string &row : seen.rows.at(0x100))
        for (std::size_t i = 0; i + 3 <= row.size(); ++i) {
            const std::string digits = row.substr(i, 3);
            const bool run = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            const bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(row[i - 1]))) &&
                               (i + 3 == row.size() || !std::isdigit(static_cast<unsigned char>(row[i + 3])));
            if (run && alone && digits[0] >= '1' && digits[0] <= '8')
                listed.insert(static_cast<unsigned>(std::stoul(digits, nullptr, 16)));
        }
    EXPECT_GE(listed.size(), 8U);
    for (unsigned page : listed)
        EXPECT_TRUE(sent.contains(page)) << std::hex << page << " is listed but never sent";
}

// Fails if subpages do not rotate their subcodes or do not clear the previous subpage.
TEST(TeletextService, SubpagesRotateWithErase)
{
    const Broadcast seen = Watch(3 * kPackets);
    std::vector<unsigned> subcodes;
    for (const PageHeader &header : seen.headers)
        if (header.Number() == 0x113) {
            subcodes.push_back(header.subcode);
            EXPECT_TRUE(header.erase);
        }
    ASSERT_GE(subcodes.size(), 4U);
    for (std::size_t i = 0; i < subcodes.size(); ++i)
        EXPECT_EQ(subcodes[i], i % 3 + 1) << "copy " << i;
}

} // namespace
} // namespace quorvia
