// Page numbers read from text and written back as the tool and the viewer print them.
#include "service/PageNumber.h"

#include <gtest/gtest.h>

namespace quorvia::service {
namespace {

TEST(PageNumberTest, ParsesWhatPeopleWrite)
{
    struct Case {
        const char *text;
        int magazine;
        int page;
        std::optional<std::uint16_t> subcode;
    };
    for (const Case &c : {
             Case{"100", 1, 0x00, std::nullopt},
             Case{"1A0", 1, 0xA0, std::nullopt},
             Case{"1a0", 1, 0xA0, std::nullopt},
             Case{"8FF", 8, 0xFF, std::nullopt},
             Case{"888", 8, 0x88, std::nullopt},
             Case{"088", 8, 0x88, std::nullopt}, // magazine 8 as the decoder numbers it
             Case{"000", 8, 0x00, std::nullopt},
             Case{"101/0002", 1, 0x01, 0x0002},
             Case{"101/2", 1, 0x01, 0x0002},
             Case{"7FE/3F7F", 7, 0xFE, 0x3F7F},
         }) {
        const std::optional<PageNumber> parsed = PageNumber::Parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->Magazine(), c.magazine) << c.text;
        EXPECT_EQ(parsed->Page(), c.page) << c.text;
        EXPECT_EQ(parsed->Subcode(), c.subcode) << c.text;
    }
}

TEST(PageNumberTest, RefusesWhatIsNoPageNumber)
{
    for (const char *text : {"", "10", "1000", "900", "FFF", "-10", "+10", " 10", "10 ", "0x1", "1G0", "100/",
                             "100/3F80", "100/00001", "100/-1", "100/0002/1", "/0001"})
        EXPECT_FALSE(PageNumber::Parse(text)) << '"' << text << '"';
}

TEST(PageNumberTest, SubcodesUpToFourDigitsAndTheHighestAHeaderCarries)
{
    EXPECT_EQ(PageNumber::ParseSubcode("0"), 0);
    EXPECT_EQ(PageNumber::ParseSubcode("3f7f"), 0x3F7F);
    EXPECT_EQ(PageNumber::ParseSubcode("0002"), 2);
    for (const char *text : {"", "3F80", "FFFF", "00001", "x1", "+1"})
        EXPECT_FALSE(PageNumber::ParseSubcode(text)) << '"' << text << '"';
}

TEST(PageNumberTest, WritesMagazineEightAsEight)
{
    EXPECT_EQ(PageNumber::FromModel(0x8A0).Text(), "8A0");
    EXPECT_EQ(PageNumber::FromDecoder(0x0A0).Text(), "8A0");
    EXPECT_EQ(PageNumber::FromDecoder(0x7FE).Text(), "7FE");
    EXPECT_EQ(PageNumber::FromModel(0x101, 0x0002).Text(), "101/0002");
    EXPECT_EQ(PageText(0x100), "100");
    EXPECT_EQ(PageText(0x8FF), "8FF");
    EXPECT_EQ(SubcodeText(0x0001), "0001");
    EXPECT_EQ(SubcodeText(0x3F7F), "3F7F");
}

TEST(PageNumberTest, NumbersBothWays)
{
    const PageNumber page = *PageNumber::Parse("888");
    EXPECT_EQ(page.Number(), 0x888);
    EXPECT_EQ(page.DecoderNumber(), 0x088);
    EXPECT_FALSE(page.TimeFiller());
    EXPECT_TRUE(PageNumber::Parse("1FF")->TimeFiller());
    // Every page reads back as it is written.
    for (int number = 0x100; number <= 0x8FF; ++number)
        EXPECT_EQ(PageNumber::Parse(PageText(number))->Number(), number);
}

} // namespace
} // namespace quorvia::service
