/*
 * Finds the end of a request head, then splits the head into a method, a target and the field
 * values that matter, all as views that last only as long as the caller's bytes. head_size() must
 * come first, because read_plain_head() counts on the blank line at the head's end. Doubt and
 * broken limits both give nothing, with no status or reason.
 */
#include "request_head.hpp"

#include <boost/beast/core/string.hpp>

#include <array>

#include "url.hpp"

namespace serve {

namespace {

using boost::beast::iequals;

// Runs at compile time, so testing a byte costs one lookup; bytes from 0x80 up stay false.
constexpr std::array<bool, 256> make_token_table() {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}

constexpr std::array<bool, 256> token_table = make_token_table();

bool is_token(char c) noexcept { return token_table[static_cast<unsigned char>(c)]; }
bool is_visible(char c) noexcept { return c > ' ' && c < '\x7f'; }
bool is_value(char c) noexcept { return is_visible(c) || c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A Connection field's tokens, where each element of its list is one.
bool read_connection(std::string_view value, bool& close, bool& keep_alive) noexcept {
  // Each turn takes one element, and the last turn is the one that finds no comma. The flags are
  // only ever turned on, so several Connection fields add up. An empty element passes, as in
  // "close,,", but "keep alive" fails at its inner space.
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view element = trim(value.substr(0, comma));
    for (const char c : element) {
      if (!is_token(c)) return false;
    }
    close = close || iequals(element, "close");
    keep_alive = keep_alive || iequals(element, "keep-alive");
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// Takes one field that serve_tree() reads, unless it came before.
bool take_once(std::string_view& slot, bool& seen, std::string_view value) noexcept {
  // A repeat is refused even when its value is the same: request_parser joins such values into a
  // new string, which a view cannot hold.
  if (seen) return false;
  seen = true;
  slot = value;
  return true;
}

// Flags, since an empty view could also be a field that came with an empty value.
struct fields_seen {
  bool host = false, if_match = false, if_none_match = false, range = false, if_range = false,
       accept_encoding = false;
};

}  // namespace

// 0 is free to mean that no end was found, as a found head has at least 4 bytes.
std::size_t head_size(std::string_view bytes) noexcept {
  const std::size_t end = bytes.find("\r\n\r\n");
  return end == std::string_view::npos ? 0 : end + 4;
}

std::optional<plain_head> read_plain_head(std::string_view head,
                                          const request_limits& limits) noexcept {
  if (head.size() > limits.header) return std::nullopt;
  plain_head out;
  std::size_t at = 0;
  while (at < head.size() && is_token(head[at])) ++at;
  if (at == 0 || at >= head.size() || head[at] != ' ') return std::nullopt;
  out.req.method = head.substr(0, at);
  const std::size_t target_start = ++at;
  while (at < head.size() && is_visible(head[at])) ++at;
  out.req.target = head.substr(target_start, at - target_start);
  if (out.req.target.empty() || out.req.target.size() > limits.target) return std::nullopt;
  // Eleven bytes: the space, the eight of the version and CRLF. A head cut short gives fewer,
  // which match neither.
  const std::string_view version = head.substr(at, 11);
  if (version == " HTTP/1.1\r\n") {
    out.version = 11;
  } else if (version == " HTTP/1.0\r\n") {
    out.version = 10;
  } else {
    return std::nullopt;
  }
  at += version.size();
  // Counted as request_parser counts them.
  std::size_t header_bytes = out.req.method.size() + out.req.target.size() + 12;
  std::size_t fields = 0;
  fields_seen seen;
  bool close = false;
  bool keep_alive = false;
  // The blank line that ends the head.
  const std::size_t end = head.size() - 2;
  while (at < end) {
    const std::size_t name_start = at;
    while (at < end && is_token(head[at])) ++at;
    if (at == name_start || at >= end || head[at] != ':') return std::nullopt;
    const std::string_view name = head.substr(name_start, at - name_start);
    const std::size_t value_start = ++at;
    while (at < end && is_value(head[at])) ++at;
    if (head.substr(at, 2) != "\r\n") return std::nullopt;
    const std::string_view value = trim(head.substr(value_start, at - value_start));
    at += 2;
    // The 4 stands for ": " and CRLF, whatever spaces came: "Host: a" adds 4 + 1 + 4 = 9.
    header_bytes += name.size() + value.size() + 4;
    if (++fields > limits.fields || name.size() + value.size() > limits.field ||
        header_bytes > limits.header) {
      return std::nullopt;
    }
    bool plain = true;
    // The length picks the few names worth comparing, and a name that matches none of them is
    // counted above but otherwise ignored.
    switch (name.size()) {
      case 4:
        if (iequals(name, "host")) {
          plain = !seen.host && valid_host(value);
          seen.host = true;
        }
        break;
      case 5:
        if (iequals(name, "range")) plain = take_once(out.req.range, seen.range, value);
        break;
      case 6:
        plain = !iequals(name, "expect");
        break;
      case 7:
        plain = !iequals(name, "upgrade");
        break;
      case 8:
        if (iequals(name, "if-match")) plain = take_once(out.req.if_match, seen.if_match, value);
        if (iequals(name, "if-range")) plain = take_once(out.req.if_range, seen.if_range, value);
        break;
      case 10:
        if (iequals(name, "connection")) plain = read_connection(value, close, keep_alive);
        break;
      case 13:
        if (iequals(name, "if-none-match")) {
          plain = take_once(out.req.if_none_match, seen.if_none_match, value);
        }
        break;
      case 14:
        plain = !iequals(name, "content-length");
        break;
      case 15:
        if (iequals(name, "accept-encoding")) {
          plain = take_once(out.req.accept_encoding, seen.accept_encoding, value);
        }
        break;
      case 16:
        plain = !iequals(name, "proxy-connection");
        break;
      case 17:
        plain = !iequals(name, "transfer-encoding");
        break;
      default:
        break;
    }
    if (!plain) return std::nullopt;
  }
  // A last field that ends with the head's final CRLF, with no blank line after it, leaves at two
  // past end and is refused here.
  if (at != end || (out.version == 11 && !seen.host)) return std::nullopt;
  // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless told to stay open, and close
  // is not looked at there.
  out.keep_alive = out.version == 11 ? !close : keep_alive;
  return out;
}

}  // namespace serve
