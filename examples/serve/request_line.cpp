/*
 * Measures the empty lines ahead of a request and judges the version that ends its request line,
 * changing at most one byte of the buffer and dropping none itself.
 */
#include "request_line.hpp"

#include <string_view>

namespace serve {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

request_start read_request_start(std::span<char> bytes) noexcept {
  request_start start;
  std::size_t first = 0;
  while (first < bytes.size() && (bytes[first] == '\n' || bytes[first] == '\r')) {
    // Only an LF moves the count, so a last CR that may be half of a CRLF is kept: "\r\n\r" counts
    // 2.
    if (bytes[first] == '\n') start.empty_lines = first + 1;
    ++first;
  }
  const std::string_view rest(bytes.data() + start.empty_lines, bytes.size() - start.empty_lines);
  const std::size_t end = rest.find('\n', first - start.empty_lines);
  if (end == std::string_view::npos) return start;
  start.what = request_start::state::ready;
  std::string_view line = rest.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // " HTTP/d.d" at the line's end.
  constexpr std::string_view name = " HTTP/";
  constexpr std::size_t version_size = name.size() + 3;
  if (line.size() < version_size) return start;
  const std::size_t at = line.size() - version_size;
  const std::string_view version = line.substr(at);
  if (!version.starts_with(name) || !is_digit(version[6]) || version[7] != '.' ||
      !is_digit(version[8])) {
    return start;
  }
  if (version[6] >= '2') {
    start.what = request_start::state::unsupported;
  } else if (version[6] == '1' && version[8] > '1') {
    // at counts from the start of rest, so the empty lines' bytes are added back; " HTTP/1." is 8
    // bytes, and "1.7" becomes "1.1" with no change of length.
    bytes[start.empty_lines + at + 8] = '1';
  }
  return start;
}

}  // namespace serve
