// How the probe and its test pass text to each other, whatever its bytes:
// two lowercase hexadecimal digits a byte, "-" for the empty text.
#ifndef BUILTIN_TREE_TESTS_WALK_WINDOWS_LAYER_HEX_HPP
#define BUILTIN_TREE_TESTS_WALK_WINDOWS_LAYER_HEX_HPP

#include <string>
#include <string_view>

namespace builtin_tree::testing {

inline std::string hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "0123456789abcdef"[b >> 4U];
    out += "0123456789abcdef"[b & 15U];
  }
  return out.empty() ? "-" : out;
}

inline std::string unhex(std::string_view digits) {
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  if (digits == "-") return out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(digit(digits[i]) * 16 + digit(digits[i + 1]));
  }
  return out;
}

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_WALK_WINDOWS_LAYER_HEX_HPP
