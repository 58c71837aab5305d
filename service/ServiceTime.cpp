// Dates and times of the service's clock.
#include "service/ServiceTime.h"

#include <array>
#include <cstdio>

namespace quorvia::service {

namespace {

using namespace std::chrono;

constexpr sys_days kMjdEpoch = sys_days(1858y / November / 17);

struct Parts {
    year_month_day date;
    weekday day;
    hh_mm_ss<seconds> time;
};

Parts Split(local_seconds at)
{
    const local_days day = floor<days>(at);
    return {year_month_day(day), weekday(day), hh_mm_ss<seconds>(at - day)};
}

} // namespace

sys_days FromModifiedJulianDate(std::int32_t mjd) { return kMjdEpoch + days(mjd); }

std::int32_t ModifiedJulianDate(sys_days day) { return static_cast<std::int32_t>((day - kMjdEpoch).count()); }

std::string DateTimeText(local_seconds time, char separator)
{
    const Parts p = Split(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d:%02d:%02d", static_cast<int>(p.date.year()),
                  static_cast<unsigned>(p.date.month()), static_cast<unsigned>(p.date.day()), separator,
                  static_cast<int>(p.time.hours().count()), static_cast<int>(p.time.minutes().count()),
                  static_cast<int>(p.time.seconds().count()));
    return text;
}

std::string DateTimeText(sys_seconds time, char separator)
{
    return DateTimeText(local_seconds(time.time_since_epoch()), separator);
}

std::string ReadableDateTime(local_seconds time)
{
    static constexpr std::array<const char *, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Parts p = Split(time);
    char text[48];
    std::snprintf(text, sizeof text, "%s %u %s %d %02d:%02d:%02d", kDays[p.day.c_encoding()],
                  static_cast<unsigned>(p.date.day()), kMonths[static_cast<unsigned>(p.date.month()) - 1],
                  static_cast<int>(p.date.year()), static_cast<int>(p.time.hours().count()),
                  static_cast<int>(p.time.minutes().count()), static_cast<int>(p.time.seconds().count()));
    return text;
}

} // namespace quorvia::service
