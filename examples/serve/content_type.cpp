#include "content_type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace serve {

namespace {

struct known_type {
  std::string_view extension;  // lower case, without the dot
  std::string_view type;
};

// JSON is UTF-8 by definition and takes no charset.
constexpr std::array<known_type, 16> known_types{{
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"woff2", "font/woff2"},
}};

constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view content_type(std::string_view name) noexcept {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    for (const known_type& known : known_types) {
      if (std::equal(extension.begin(), extension.end(), known.extension.begin(),
                     known.extension.end(), [](char a, char b) { return ascii_lower(a) == b; })) {
        return known.type;
      }
    }
  }
  return "application/octet-stream";
}

}  // namespace serve
