// The service's clock: Modified Julian Dates both ways and the texts of a date and time.
#include "service/ServiceTime.h"

#include "service/ServiceInfo.h"

#include <gtest/gtest.h>

namespace quorvia::service {
namespace {

using namespace std::chrono;

TEST(ServiceTime, ModifiedJulianDatesBothWays)
{
    struct Case {
        std::int32_t mjd;
        sys_days day;
    };
    for (const Case &c : {Case{0, sys_days(1858y / November / 17)}, Case{40587, sys_days(1970y / January / 1)},
                          Case{56558, sys_days(2013y / September / 23)}, Case{61387, sys_days(2026y / December / 13)},
                          Case{99999, sys_days(2132y / August / 31)}}) {
        EXPECT_EQ(FromModifiedJulianDate(c.mjd), c.day) << c.mjd;
        EXPECT_EQ(ModifiedJulianDate(c.day), c.mjd) << c.mjd;
    }
}

// Fails if the local time does not move the date with it, either way across midnight.
TEST(ServiceTime, LocalTimeCrossesMidnight)
{
    ServiceInfo info;
    info.utc = FromModifiedJulianDate(56558) + 23h + 30min;
    info.localOffset = 120min;
    EXPECT_EQ(DateTimeText(info.LocalTime(), ' '), "2013-09-24 01:30:00");
    EXPECT_EQ(ReadableDateTime(info.LocalTime()), "Tue 24 Sep 2013 01:30:00");
    EXPECT_EQ(DateTimeText(info.utc, 'T'), "2013-09-23T23:30:00");

    info.utc = FromModifiedJulianDate(56558) + 1h + 5s;
    info.localOffset = -90min;
    EXPECT_EQ(DateTimeText(info.LocalTime(), ' '), "2013-09-22 23:30:05");
    EXPECT_EQ(ReadableDateTime(info.LocalTime()), "Sun 22 Sep 2013 23:30:05");
}

TEST(ServiceTime, TextsPadEveryField)
{
    const local_seconds at = local_days(1994y / February / 8) + 9h + 1min + 5s;
    EXPECT_EQ(DateTimeText(at, ' '), "1994-02-08 09:01:05");
    EXPECT_EQ(ReadableDateTime(at), "Tue 8 Feb 1994 09:01:05");
}

} // namespace
} // namespace quorvia::service
