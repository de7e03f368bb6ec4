/*
 * Writes a digest's 32 bytes out as text, either 64 lowercase hex digits or 44 characters of
 * padded base64.
 */
#include <builtin_tree/tree.hpp>

#include <type_traits>

namespace builtin_tree {

static_assert(sizeof(sha256) == 32 && alignof(sha256) == 1 && std::is_standard_layout_v<sha256>,
              "the generator lays a digest in as its 32 bytes, anywhere");

std::string sha256::hex() const {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::byte b : bytes) {
    const auto value = std::to_integer<unsigned>(b);
    // The high four bits go first, so 0xA7 gives "a7", and 0x05 keeps its zero as "05".
    out += digits[value >> 4U];
    out += digits[value & 15U];
  }
  return out;
}

std::string sha256::base64() const {
  constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Ten full groups and one of two bytes, at four characters each.
  out.reserve(44);
  // Three bytes make four digits; the last group has two bytes, one "=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = std::to_integer<std::uint32_t>(bytes[i]) << 16U;
    if (left > 1) group |= std::to_integer<std::uint32_t>(bytes[i + 1]) << 8U;
    if (left > 2) group |= std::to_integer<std::uint32_t>(bytes[i + 2]);
    out += digits[(group >> 18U) & 63U];
    out += digits[(group >> 12U) & 63U];
    // At i = 30 two bytes are left: this digit holds the low four bits of byte 31, then two zero
    // bits.
    out += left > 1 ? digits[(group >> 6U) & 63U] : '=';
    out += left > 2 ? digits[group & 63U] : '=';
  }
  return out;
}

}  // namespace builtin_tree
