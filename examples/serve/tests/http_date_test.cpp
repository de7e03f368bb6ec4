// format_http_date() against the C library's own formatting of the same
// times, and http_date() against the clock.
#include "http_date.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "c_library_date.hpp"

namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

std::string as_text(const std::array<char, 29>& date) { return {date.data(), date.size()}; }

TEST(http_date, formats_as_the_c_library_does) {
  EXPECT_EQ(as_text(serve::format_http_date(sys_seconds(seconds(784111777)))),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(as_text(serve::format_http_date(sys_seconds(seconds(0)))),
            "Thu, 01 Jan 1970 00:00:00 GMT");
  // Every day of several years, leap days among them, at a time of day that
  // moves through the hours, minutes and seconds.
  for (std::int64_t time = 946684799; time < 1900000000; time += 86400 + 3601) {
    EXPECT_EQ(as_text(serve::format_http_date(sys_seconds(seconds(time)))), c_library_date(time))
        << time;
  }
  // The last second of 9999.
  EXPECT_EQ(as_text(serve::format_http_date(sys_seconds(seconds(253402300799)))),
            "Fri, 31 Dec 9999 23:59:59 GMT");
}

TEST(http_date, is_the_current_second) {
  const auto now = [] {
    return std::chrono::floor<seconds>(std::chrono::system_clock::now()).time_since_epoch();
  };
  const seconds before = now();
  const std::string date(serve::http_date());
  const seconds after = now();
  EXPECT_TRUE(date == c_library_date(before.count()) || date == c_library_date(after.count()))
      << date;
}

}  // namespace
