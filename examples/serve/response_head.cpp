/*
 * Writes the status line and fields of a response, then the blank line that ends them, onto the
 * end of a string. append_head() keeps what the string already holds, so a caller that wants a
 * head alone passes an empty one. Optional fields are left out when the response has no value for
 * them.
 */
#include "response_head.hpp"

#include <array>
#include <charconv>

namespace serve {

namespace {

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

}  // namespace

// A status outside the list still gets a phrase, so a new one needs a case here to be named.
std::string_view reason(int status) noexcept {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

void append_head(std::string& out, const response& r, int version, bool keep_alive,
                 std::string_view date) {
  // One buffer serves the status, then the length; 20 characters hold the largest 64-bit size,
  // 18446744073709551615.
  std::array<char, 20> digits{};
  out += "HTTP/";
  // version is ten times the major number plus the minor: 11 gives 1 and 1, 10 gives 1 and 0.
  out += static_cast<char>('0' + version / 10 % 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  auto* const status_end =
      std::to_chars(digits.data(), digits.data() + digits.size(), r.status).ptr;
  out.append(digits.data(), status_end);
  out += ' ';
  out += reason(r.status);
  out += "\r\n";
  append_field(out, "Date", date);
  if (!r.content_type.empty()) {
    append_field(out, "Content-Type", r.content_type);
    append_field(out, "X-Content-Type-Options", "nosniff");
  }
  if (!r.etag.empty()) {
    append_field(out, "ETag", r.etag);
    // A browser may keep the file, but asks again with If-None-Match
    // before each use: a 304 while it is unchanged.
    append_field(out, "Cache-Control", "no-cache");
  }
  if (r.accept_ranges) append_field(out, "Accept-Ranges", "bytes");
  if (!r.content_range.empty()) append_field(out, "Content-Range", r.content_range);
  if (!r.location.empty()) append_field(out, "Location", r.location);
  if (!r.allow.empty()) append_field(out, "Allow", r.allow);
  if (!r.content_encoding.empty()) append_field(out, "Content-Encoding", r.content_encoding);
  if (r.vary_accept_encoding) append_field(out, "Vary", "Accept-Encoding");
  // A 304 has no body, and says nothing of its length.
  if (r.status != 304) {
    // An empty body still gets "Content-Length: 0", which tells a client on an open connection
    // that the response is over.
    auto* const end =
        std::to_chars(digits.data(), digits.data() + digits.size(), r.body.size()).ptr;
    append_field(out, "Content-Length", std::string_view(digits.data(), end - digits.data()));
  }
  // Only a departure from the version's default is spelled out: 1.1 with keep_alive adds no
  // Connection field.
  if (version < 11 && keep_alive) append_field(out, "Connection", "keep-alive");
  if (version >= 11 && !keep_alive) append_field(out, "Connection", "close");
  out += "\r\n";
}

}  // namespace serve
