// The Date field of the server's responses.
#ifndef EXAMPLES_SERVE_HTTP_DATE_HPP
#define EXAMPLES_SERVE_HTTP_DATE_HPP

#include <array>
#include <chrono>
#include <string_view>

namespace serve {

// `time` as HTTP writes a date, in UTC: "Sun, 06 Nov 1994 08:49:37 GMT".
// Years from 0 to 9999.
[[nodiscard]] std::array<char, 29> format_http_date(std::chrono::sys_seconds time) noexcept;

// The current time as format_http_date() writes it, made at most once a
// second on each thread: a response's Date costs a clock read.
[[nodiscard]] std::string_view http_date() noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_HTTP_DATE_HPP
