/*
 * Reduces a Range field to one answer by narrowing views of the caller's text. choose_range checks
 * the unit and splits the list, one_range does the arithmetic for a single element, and digits
 * reads its numbers. An empty optional from either helper means malformed, which choose_range
 * turns into the whole file; an unsatisfiable range is a real answer and is passed on as such.
 */
#include "byte_range.hpp"

#include <charconv>
#include <limits>
#include <optional>

namespace serve {

namespace {

constexpr std::string_view whitespace = " \t";

std::string_view trim(std::string_view text) noexcept {
  const std::size_t start = text.find_first_not_of(whitespace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(whitespace) - start + 1);
}

// A non-empty run of decimal digits; a number too large for 64 bits reads as
// the largest, which is past the end of any file.
std::optional<std::uint64_t> digits(std::string_view text) noexcept {
  // Checked first because from_chars stops quietly at the first other character: "12x" would read
  // as 12.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return value;
}

bool unit_is_bytes(std::string_view unit) noexcept {
  constexpr std::string_view bytes = "bytes";
  if (unit.size() != bytes.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    const char c =
        unit[i] >= 'A' && unit[i] <= 'Z' ? static_cast<char>(unit[i] - 'A' + 'a') : unit[i];
    if (c != bytes[i]) return false;
  }
  return true;
}

// One range ("first-last", "first-" or "-suffix") against `size`;
// nothing when it is malformed.
std::optional<byte_range> one_range(std::string_view element, std::uint64_t size) noexcept {
  // Splits at the first dash; a second one stays in `last_text`, where digits refuses it, so
  // "1-2-3" is malformed.
  const std::size_t dash = element.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first_text = element.substr(0, dash);
  const std::string_view last_text = element.substr(dash + 1);
  constexpr byte_range unsatisfiable{byte_range::choice::unsatisfiable, 0, 0};
  if (first_text.empty()) {
    const std::optional<std::uint64_t> suffix = digits(last_text);
    if (!suffix) return std::nullopt;
    if (*suffix == 0) return unsatisfiable;
    // A suffix of an empty file is all of it, which no 206 can say.
    if (size == 0) return byte_range{};
    // With size 100, "-10" gives first 90 and length 10, and "-500" gives first 0 and length 100.
    const std::uint64_t length = *suffix < size ? *suffix : size;
    return byte_range{byte_range::choice::part, size - length, length};
  }
  const std::optional<std::uint64_t> first = digits(first_text);
  if (!first) return std::nullopt;
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!last_text.empty()) {
    const std::optional<std::uint64_t> given = digits(last_text);
    // Compared before clamping, so "9-5" is malformed whatever the size.
    if (!given || *given < *first) return std::nullopt;
    last = *given;
  }
  // Past this test `size` is at least 1, so `size - 1` cannot wrap. With size 100, "90-200" ends
  // at 99 and has length 10.
  if (*first >= size) return unsatisfiable;
  if (last >= size) last = size - 1;
  return byte_range{byte_range::choice::part, *first, last - *first + 1};
}

}  // namespace

byte_range choose_range(std::string_view range, std::uint64_t size) noexcept {
  constexpr byte_range whole{};
  const std::size_t equals = range.find('=');
  if (equals == std::string_view::npos || !unit_is_bytes(trim(range.substr(0, equals)))) {
    return whole;
  }
  // A comma-separated list, whose empty elements count for nothing.
  std::string_view rest = range.substr(equals + 1);
  std::optional<byte_range> chosen;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view element = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (element.empty()) continue;
    // A second element settles the answer unread, even when the first was unsatisfiable.
    if (chosen) return whole;
    chosen = one_range(element, size);
    if (!chosen) return whole;
  }
  // Nothing is chosen for "bytes=" or "bytes=,".
  return chosen.value_or(whole);
}

}  // namespace serve
