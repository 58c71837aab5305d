// The service's clock (8/30 format 1): dates as Modified Julian Dates, times as std::chrono
// values, and the texts the tool and the viewer show them as.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvia::service {

// Day 0 of the Modified Julian Date is 17 November 1858.
std::chrono::sys_days FromModifiedJulianDate(std::int32_t mjd);
std::int32_t ModifiedJulianDate(std::chrono::sys_days day);

// "1994-02-18 19:21:05" with `separator` ' ', "1994-02-18T19:21:05" with 'T'.
std::string DateTimeText(std::chrono::local_seconds time, char separator);
std::string DateTimeText(std::chrono::sys_seconds time, char separator);
// "Fri 18 Feb 1994 19:21:05", as a television's header shows a date.
std::string ReadableDateTime(std::chrono::local_seconds time);

} // namespace quorvia::service
