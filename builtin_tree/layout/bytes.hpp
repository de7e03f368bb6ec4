// Integers in a chosen byte order, written to and read from byte strings:
// the one place where the object writers and readers deal with byte order.
#ifndef BUILTIN_TREE_LAYOUT_BYTES_HPP
#define BUILTIN_TREE_LAYOUT_BYTES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace builtin_tree::gen {

enum class byte_order { little, big };

// Appends integers and bytes to a string in one byte order.
class byte_writer {
 public:
  byte_writer(std::string& out, byte_order order) : out_(out), order_(order) {}

  void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  // A 32- or 64-bit field, as an ELF class or a pointer size asks.
  void word(std::uint64_t v, bool wide) { put(v, wide ? 8 : 4); }
  void bytes(std::string_view b) { out_.append(b); }
  // `text` in a field of `width` bytes, padded with NULs.
  void fixed(std::string_view text, std::size_t width) {
    out_.append(text.substr(0, width));
    out_.append(width - std::min(width, text.size()), '\0');
  }
  void zeros(std::size_t n) { out_.append(n, '\0'); }
  [[nodiscard]] std::size_t size() const { return out_.size(); }

 private:
  void put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (order_ == byte_order::little ? i : width - 1 - i);
      out_ += static_cast<char>((v >> static_cast<unsigned>(shift)) & 0xFFU);
    }
  }

  std::string& out_;
  byte_order order_;
};

// Reads integers from a byte string in one byte order; a read past the end
// gives nothing, so that a truncated object is refused rather than misread.
class byte_reader {
 public:
  byte_reader(std::string_view bytes, byte_order order) : bytes_(bytes), order_(order) {}

  [[nodiscard]] std::optional<std::uint64_t> u8(std::uint64_t at) const { return get(at, 1); }
  [[nodiscard]] std::optional<std::uint64_t> u16(std::uint64_t at) const { return get(at, 2); }
  [[nodiscard]] std::optional<std::uint64_t> u32(std::uint64_t at) const { return get(at, 4); }
  [[nodiscard]] std::optional<std::uint64_t> u64(std::uint64_t at) const { return get(at, 8); }
  [[nodiscard]] std::optional<std::uint64_t> word(std::uint64_t at, bool wide) const {
    return get(at, wide ? 8 : 4);
  }
  // `size` bytes from `at`, if the string holds them.
  [[nodiscard]] std::optional<std::string_view> bytes(std::uint64_t at, std::uint64_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
    return bytes_.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
  }
  // The NUL-terminated string at `at`, if it ends inside the bytes.
  [[nodiscard]] std::optional<std::string_view> c_string(std::uint64_t at) const {
    if (at >= bytes_.size()) return std::nullopt;
    const std::size_t end = bytes_.find('\0', static_cast<std::size_t>(at));
    if (end == std::string_view::npos) return std::nullopt;
    return bytes_.substr(static_cast<std::size_t>(at), end - static_cast<std::size_t>(at));
  }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }

 private:
  [[nodiscard]] std::optional<std::uint64_t> get(std::uint64_t at, int width) const {
    const auto n = static_cast<std::uint64_t>(width);
    if (at > bytes_.size() || n > bytes_.size() - at) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const int index = order_ == byte_order::little ? width - 1 - i : i;
      v = (v << 8U) | static_cast<unsigned char>(
                          bytes_[static_cast<std::size_t>(at) + static_cast<std::size_t>(index)]);
    }
    return v;
  }

  std::string_view bytes_;
  byte_order order_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_BYTES_HPP
