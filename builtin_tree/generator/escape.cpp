#include "escape.hpp"

#include "../src/utf8.hpp"

namespace builtin_tree::gen {

namespace {

void append_hex(std::string& out, unsigned char c) {
  constexpr std::string_view digits = "0123456789abcdef";
  out += "\\x";
  out += digits[c >> 4U];
  out += digits[c & 15U];
}

}  // namespace

std::string printable(std::string_view bytes) {
  const bool utf8 = valid_utf8(bytes);
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      append_hex(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace builtin_tree::gen
