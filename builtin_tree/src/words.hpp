// Eight bytes at a time in a 64-bit word: the byte at the lowest address is
// the word's lowest byte on every target, so that the masks below read the
// same everywhere.
#ifndef BUILTIN_TREE_SRC_WORDS_HPP
#define BUILTIN_TREE_SRC_WORDS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace builtin_tree::words {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// The sizeof(Word) bytes from `bytes`, byte i at bits 8i: one load, and a
// byte swap where the target is big-endian.
template <class Word>
inline Word load_as(const unsigned char* bytes) noexcept {
  Word word = 0;
  std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (sizeof word == 8) {
    word = __builtin_bswap64(word);
  } else {
    word = __builtin_bswap32(word);
  }
#endif
  return word;
}

inline std::uint64_t load(const unsigned char* bytes) noexcept {
  return load_as<std::uint64_t>(bytes);
}
inline std::uint32_t load4(const unsigned char* bytes) noexcept {
  return load_as<std::uint32_t>(bytes);
}

// Whether the `size` bytes at `a` and at `b` are the same: a word at a time,
// the last word overlapping the one before, without a call.
inline bool same_bytes(const unsigned char* a, const unsigned char* b, std::size_t size) noexcept {
  if (size >= 8) {
    for (std::size_t i = 0; size - i > 8; i += 8) {
      if (load(a + i) != load(b + i)) return false;
    }
    return load(a + size - 8) == load(b + size - 8);
  }
  if (size >= 4) return load4(a) == load4(b) && load4(a + size - 4) == load4(b + size - 4);
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Copies `size` bytes from `from` to `to` a word at a time, the last word
// overlapping the one before, without a call: for short copies, where a
// call to memcpy() costs more than the copy.
inline void copy_bytes(unsigned char* to, const unsigned char* from, std::size_t size) noexcept {
  if (size >= 8) {
    for (std::size_t i = 0; size - i > 8; i += 8) std::memcpy(to + i, from + i, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Bit i set where byte i of `word` has its high bit set.
inline unsigned high_mask(std::uint64_t word) noexcept {
  // Gathers each byte's high bit into the top byte, bit i from byte i.
  return static_cast<unsigned>((((word & high_bits) >> 7U) * 0x0102040810204080ULL) >> 56U);
}

// Bit i set where byte i of `word` is `byte`, exactly: no carry between
// bytes, as a plain subtraction would have.
inline unsigned equal_mask(std::uint64_t word, unsigned char byte) noexcept {
  const std::uint64_t zero_where_equal = word ^ (ones * byte);
  const std::uint64_t low = ~high_bits;
  return high_mask(~(((zero_where_equal & low) + low) | zero_where_equal | low));
}

}  // namespace builtin_tree::words

#endif  // BUILTIN_TREE_SRC_WORDS_HPP
