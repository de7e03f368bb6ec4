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

// The bytes of the control that well-formed UTF-8 `rest` starts with, or 0:
// a C1 control (U+0080 to U+009F), which a terminal may act on, or a mark
// that reorders or breaks the text around it (U+061C, U+200E, U+200F,
// U+2028 to U+202E, U+2066 to U+2069), which could make a name read as
// another.
std::size_t control_size(std::string_view rest) {
  const auto byte = [&](std::size_t i) {
    return i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0U;
  };
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (byte(0) != 0xE2) return 0;
  const unsigned mark = byte(1) << 8U | byte(2);
  const bool reorders = mark == 0x808E || mark == 0x808F || (mark >= 0x80A8 && mark <= 0x80AE) ||
                        (mark >= 0x81A6 && mark <= 0x81A9);
  return reorders ? 3 : 0;
}

}  // namespace

// Each byte of such a control is escaped as \xNN, as a control byte is, so
// that every escape in a message reads the same way.
std::string printable(std::string_view bytes) {
  const bool utf8 = valid_utf8(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t control = utf8 ? control_size(bytes.substr(i)) : 0;
    if (control > 0) {
      for (std::size_t j = 0; j < control; ++j) {
        append_hex(out, static_cast<unsigned char>(bytes[i + j]));
      }
      i += control - 1;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      append_hex(out, c);
    } else {
      out += bytes[i];
    }
  }
  return out;
}

bool unescape_field(std::string_view field, std::string& out) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out.push_back(field[i]);
      continue;
    }
    const char next = i + 1 < field.size() ? field[i + 1] : '\0';
    if (next != '\\' && next != 't' && next != 'n') return false;
    out.push_back(next == '\\' ? '\\' : next == 't' ? '\t' : '\n');
    ++i;
  }
  return true;
}

}  // namespace builtin_tree::gen
