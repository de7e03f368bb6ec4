#include "escape.hpp"

#include "../src/utf8.hpp"

namespace builtin_tree::gen {

namespace {

bool alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

// Three octal digits always: both C++ and the assembler stop an octal escape
// after three, so a digit that follows is never taken into it.
void append_octal(std::string& out, unsigned char c) {
  out += '\\';
  out += static_cast<char>('0' + ((c >> 6U) & 7U));
  out += static_cast<char>('0' + ((c >> 3U) & 7U));
  out += static_cast<char>('0' + (c & 7U));
}

void append_hex(std::string& out, unsigned char c) {
  constexpr std::string_view digits = "0123456789abcdef";
  out += "\\x";
  out += digits[c >> 4U];
  out += digits[c & 15U];
}

}  // namespace

std::string asm_string(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (alnum(c) || c == '.' || c == '_' || c == '/' || c == '+' || c == '-') {
      out += ch;
    } else {
      append_octal(out, c);
    }
  }
  out += '"';
  return out;
}

std::string cpp_string(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '?') {  // '?' could start a trigraph
      out += ch;
    } else {
      append_octal(out, c);
    }
  }
  out += '"';
  return out;
}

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
