#include "url.hpp"

namespace serve {

namespace {

constexpr std::string_view hex_digits = "0123456789ABCDEF";

// The characters a URL's path segment holds unescaped, and '/'.
constexpr std::string_view path_as_is =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/";

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_escape(std::string& out, char c) {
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
    const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string percent_encode_path(std::string_view path) { return escape(path, ""); }

// A query holds what a path does, '?', and the escapes already in it.
std::string escape_query(std::string_view query) { return escape(query, "?%"); }

}  // namespace serve
