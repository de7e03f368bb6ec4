#include "escape.hpp"

#include "../src/utf8.hpp"

namespace builtin_tree::gen {

namespace {

bool alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

// Appends the runs of bytes that `plain` accepts as they are, and every other
// byte through `escape`: most names and paths are one run.
template <class Plain, class Escape>
void append_runs(std::string& out, std::string_view bytes, Plain plain, Escape escape) {
  while (!bytes.empty()) {
    std::size_t run = 0;
    while (run < bytes.size() && plain(static_cast<unsigned char>(bytes[run]))) ++run;
    out.append(bytes.data(), run);
    if (run == bytes.size()) return;
    escape(out, static_cast<unsigned char>(bytes[run]));
    bytes.remove_prefix(run + 1);
  }
}

}  // namespace

void append_asm_string(std::string& out, std::string_view bytes) {
  out += '"';
  append_runs(
      out, bytes,
      [](unsigned char c) {
        return alnum(c) || c == '.' || c == '_' || c == '/' || c == '+' || c == '-';
      },
      append_octal);
  out += '"';
}

void append_cpp_literal_text(std::string& out, std::string_view bytes) {
  // '?' could start a trigraph.
  append_runs(
      out, bytes,
      [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?'; },
      [](std::string& to, unsigned char c) {
        if (c == '"' || c == '\\') {
          to += '\\';
          to += static_cast<char>(c);
        } else if (c == '\n') {
          to += "\\n\\\n";
        } else {
          append_octal(to, c);
        }
      });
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
