// A model of the server's Date field: what the C library writes for a time.
#ifndef EXAMPLES_SERVE_TESTS_C_LIBRARY_DATE_HPP
#define EXAMPLES_SERVE_TESTS_C_LIBRARY_DATE_HPP

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

// strftime()'s text for `time` (seconds since 1970) in UTC, in the C locale:
// "Sun, 06 Nov 1994 08:49:37 GMT".
inline std::string c_library_date(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  std::tm parts{};
  gmtime_r(&t, &parts);
  std::array<char, 64> out{};
  const std::size_t size =
      std::strftime(out.data(), out.size(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return {out.data(), size};
}

#endif  // EXAMPLES_SERVE_TESTS_C_LIBRARY_DATE_HPP
