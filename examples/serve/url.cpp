/*
 * Decodes and writes percent escapes, and splits a request target into its host and its path with
 * query. The two encoders share one loop and differ only in the extra characters they let through.
 * origin_form() has valid_host() check the host of an absolute target, and valid_host() leaves a
 * name without brackets to valid_host_name(). No state is kept, and origin_form() returns a view
 * into its argument, whose characters must outlive the result.
 */
#include "url.hpp"

#include <algorithm>
#include <cstddef>

namespace serve {

namespace {

constexpr std::string_view hex_digits = "0123456789ABCDEF";

// The characters a URL's path segment holds unescaped, and '/'.
constexpr std::string_view path_as_is =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/";

// The characters of a host's name besides escapes.
constexpr std::string_view host_name_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=";

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_escape(std::string& out, char c) {
  // Where char is signed, a byte above 127 would give a negative index; as unsigned, 0xC3 splits
  // into 12 and 3 and gives "%C3".
  const auto byte = static_cast<unsigned char>(c);
  out += '%';
  out += hex_digits[byte >> 4U];
  out += hex_digits[byte & 15U];
}

// `text` with every byte escaped but those in `path_as_is` and `also_as_is`.
std::string escape(std::string_view text, std::string_view also_as_is) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A path's own '%' is in neither set and becomes "%25", so decoding restores the path;
    // escape_query() lets '%' through, so "%20" does not become "%2520".
    if (path_as_is.find(c) != std::string_view::npos ||
        also_as_is.find(c) != std::string_view::npos) {
      out += c;
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A digit past the end counts as -1, like a character that is no digit, so a final "%4" fails
    // without reading out of bounds.
    const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Steps over both digits, so that decoded bytes are not decoded again: "%2541" gives "%41".
    i += 2;
  }
  return out;
}

std::string percent_encode_path(std::string_view path) { return escape(path, ""); }

// A query holds what a path does, '?', and the escapes already in it.
std::string escape_query(std::string_view query) { return escape(query, "?%"); }

namespace {

// Whether `name` is a host name of `host_name_chars` and well-formed escapes.
bool valid_host_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%') {
      if (i + 2 >= name.size() || hex_value(name[i + 1]) < 0 || hex_value(name[i + 2]) < 0) {
        return false;
      }
      i += 2;
    } else if (host_name_chars.find(name[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool starts_with_scheme(std::string_view text, std::string_view scheme) noexcept {
  if (text.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // Only `text` is folded to lower case, so `scheme` must be given in lower case.
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

bool valid_host(std::string_view host) noexcept {
  std::string_view port;
  if (host.starts_with('[')) {
    // An IPv6 address, or a future form: hex digits, ":" and "." for the
    // one, the host name's characters and ":" for the other.
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    const std::string_view literal = host.substr(1, close - 1);
    for (const char c : literal) {
      if (c != ':' && host_name_chars.find(c) == std::string_view::npos) return false;
    }
    port = host.substr(close + 1);
  } else {
    const std::size_t colon = host.find(':');
    if (!valid_host_name(host.substr(0, colon))) return false;
    // The port keeps its colon: "host" leaves it empty, "host:" gives ":", which passes as a port
    // without digits.
    if (colon != std::string_view::npos) port = host.substr(colon);
  }
  if (port.empty()) return true;
  return port.front() == ':' && port.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

std::optional<std::string_view> origin_form(std::string_view target) noexcept {
  if (target.starts_with('/')) return target;
  std::size_t scheme = 0;
  if (starts_with_scheme(target, "http://")) {
    scheme = 7;
  } else if (starts_with_scheme(target, "https://")) {
    scheme = 8;
  } else {
    return std::nullopt;
  }
  const std::string_view rest = target.substr(scheme);
  // npos is the largest value, so the minimum is the first delimiter found, or npos when there is
  // neither.
  const std::size_t end = std::min(rest.find('/'), rest.find('?'));
  const std::string_view host = rest.substr(0, end);
  // valid_host() accepts an empty name, as in ":80", so that case is refused here.
  if (host.empty() || host.front() == ':' || !valid_host(host)) return std::nullopt;
  return end == std::string_view::npos ? std::string_view() : rest.substr(end);
}

}  // namespace serve
