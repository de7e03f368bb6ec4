#include "printable.hpp"

#include <cstring>

#include "utf8.hpp"

namespace builtin_tree {

namespace {

// The bytes of the control that well-formed UTF-8 `rest` starts with, or 0:
// a C1 control (U+0080 to U+009F), which a terminal may act on, or a mark
// that reorders or breaks the text around it (U+061C, U+200E, U+200F,
// U+2028 to U+202E, U+2066 to U+2069), which could make a name read as
// another.
std::size_t control_size(std::string_view rest) noexcept {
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

// Calls put(piece) for each piece of the printable form of `bytes`, in
// order. Each byte of a control is escaped as \xNN, as a control byte is,
// so that every escape in a message reads the same way.
template <class Put>
void each_piece(std::string_view bytes, Put put) noexcept {
  // Views of the bytes by hand, as substr() may throw.
  const auto from = [&bytes](std::size_t i) noexcept {
    return std::string_view(bytes.data() + i, bytes.size() - i);
  };
  // The printable ASCII that most paths are made of whole, as it is, in one
  // piece: the rest needs the check of UTF-8 and a look at each byte.
  std::size_t plain = 0;
  for (; plain < bytes.size(); ++plain) {
    const auto c = static_cast<unsigned char>(bytes[plain]);
    if (c < 0x20 || c >= 0x7F || c == '\\') break;
  }
  if (plain > 0) put(std::string_view(bytes.data(), plain));
  if (plain == bytes.size()) return;
  const bool utf8 = valid_utf8(from(plain));
  const auto hex = [&put](unsigned char c) noexcept {
    constexpr std::string_view digits = "0123456789abcdef";
    const char escape[] = {'\\', 'x', digits[c >> 4U], digits[c & 15U]};
    put(std::string_view(escape, sizeof escape));
  };
  for (std::size_t i = plain; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t control = utf8 ? control_size(from(i)) : 0;
    if (control > 0) {
      for (std::size_t j = 0; j < control; ++j) hex(static_cast<unsigned char>(bytes[i + j]));
      i += control - 1;
    } else if (c == '\\') {
      put("\\\\");
    } else if (c == '\n') {
      put("\\n");
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      hex(c);
    } else {
      put(std::string_view(bytes.data() + i, 1));
    }
  }
}

}  // namespace

std::size_t printable_size(std::string_view bytes) noexcept {
  std::size_t size = 0;
  each_piece(bytes, [&size](std::string_view piece) noexcept { size += piece.size(); });
  return size;
}

char* write_printable(std::string_view bytes, char* out) noexcept {
  each_piece(bytes, [&out](std::string_view piece) noexcept {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  });
  return out;
}

}  // namespace builtin_tree
