/*
 * Writes the date by fixed offsets into 29 characters, free of the locale, and keeps the last text
 * on each thread until the second changes.
 */
#include "http_date.hpp"

#include <cstddef>

namespace serve {

namespace {

// Writes `value` as `width` decimal digits at `out`.
void put_digits(char* out, unsigned value, std::size_t width) noexcept {
  // Fills from the right, so 6 at width 2 becomes "06"; higher digits that don't fit are dropped.
  for (std::size_t i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::array<char, 29> format_http_date(std::chrono::sys_seconds time) noexcept {
  using namespace std::chrono;
  constexpr std::string_view days = "SunMonTueWedThuFriSat";
  constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const sys_days day = floor<std::chrono::days>(time);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(time - day);
  std::array<char, 29> out{};
  // c_encoding() counts from Sunday as 0, so Wednesday, 3, starts at offset 9; months count from
  // 1.
  const std::string_view name = days.substr(std::size_t{weekday(day).c_encoding()} * 3, 3);
  const std::string_view month =
      months.substr(std::size_t{static_cast<unsigned>(date.month()) - 1} * 3, 3);
  char* p = out.data();
  name.copy(p, 3);
  p[3] = ',';
  p[4] = ' ';
  put_digits(p + 5, static_cast<unsigned>(date.day()), 2);
  p[7] = ' ';
  month.copy(p + 8, 3);
  p[11] = ' ';
  put_digits(p + 12, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  p[16] = ' ';
  put_digits(p + 17, static_cast<unsigned>(clock.hours().count()), 2);
  p[19] = ':';
  put_digits(p + 20, static_cast<unsigned>(clock.minutes().count()), 2);
  p[22] = ':';
  put_digits(p + 23, static_cast<unsigned>(clock.seconds().count()), 2);
  std::string_view(" GMT").copy(p + 25, 4);
  return out;
}

std::string_view http_date() noexcept {
  thread_local std::chrono::sys_seconds made{};
  thread_local std::array<char, 29> text{};
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // `made` starts at the epoch, itself a possible time, so the zeroed text marks the thread's
  // first call.
  if (now != made || text[0] == '\0') {
    text = format_http_date(now);
    made = now;
  }
  // The view is into this thread's buffer, which a later call here may overwrite.
  return {text.data(), text.size()};
}

}  // namespace serve
