// The UTF-8 of a wide path's generic form, for systems whose paths are wide:
// UTF-16 where its unit is 16 bits (Windows' wchar_t), UTF-32 otherwise.
#ifndef BUILTIN_TREE_SRC_WIDE_UTF8_HPP
#define BUILTIN_TREE_SRC_WIDE_UTF8_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace builtin_tree {

// Writes the UTF-8 of `units` from `out`, each "\" as "/", unless `out` is
// null; returns its byte count either way. A lone surrogate is written as
// UTF-8 writes a code point, which makes bytes that are not well-formed
// UTF-8, and a unit beyond U+10FFFF as the byte 0xFF, which no UTF-8 holds:
// neither can name an entry, and each stays apart from every valid path.
template <class Unit>
std::size_t wide_utf8(std::basic_string_view<Unit> units, char* out) noexcept {
  std::size_t size = 0;
  const auto put = [&](std::uint32_t byte) {
    if (out != nullptr) out[size] = static_cast<char>(byte);
    ++size;
  };
  constexpr std::uint32_t unit_mask = sizeof(Unit) == 2 ? 0xFFFFU : 0xFFFFFFFFU;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(units[i]) & unit_mask;
    if constexpr (sizeof(Unit) == 2) {
      const bool high = c >= 0xD800 && c < 0xDC00;
      const std::uint32_t low = i + 1 < units.size() ? units[i + 1] & unit_mask : 0;
      if (high && low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10U) + (low - 0xDC00);
        ++i;
      }
    }
    if (c == '\\') c = '/';
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6U));
      put(0x80 | (c & 0x3FU));
    } else if (c < 0x10000) {
      put(0xE0 | (c >> 12U));
      put(0x80 | ((c >> 6U) & 0x3FU));
      put(0x80 | (c & 0x3FU));
    } else if (c < 0x110000) {
      put(0xF0 | (c >> 18U));
      put(0x80 | ((c >> 12U) & 0x3FU));
      put(0x80 | ((c >> 6U) & 0x3FU));
      put(0x80 | (c & 0x3FU));
    } else {
      put(0xFF);
    }
  }
  return size;
}

}  // namespace builtin_tree

#endif  // BUILTIN_TREE_SRC_WIDE_UTF8_HPP
