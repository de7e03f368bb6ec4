// What the path rules look for in 64 bytes at a time, as bit masks: bit i
// for byte i. With SSE2 (every x86-64) sixteen bytes an instruction; else
// eight bytes a word, portably.
#ifndef BUILTIN_TREE_SRC_BLOCK_MASKS_HPP
#define BUILTIN_TREE_SRC_BLOCK_MASKS_HPP

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#else
#include "words.hpp"
#endif

namespace builtin_tree {

constexpr unsigned block_size = 64;

struct block_masks {
  std::uint64_t slashes;  // '/'
  std::uint64_t dots;     // '.'
  std::uint64_t high;     // bytes of 0x80 and above: not ASCII
};

inline block_masks masks_of(const unsigned char* block) noexcept {
  block_masks m{0, 0, 0};
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i dot = _mm_set1_epi8('.');
  for (unsigned at = 0; at < block_size; at += 16) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsic's type
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    const auto mask = [](__m128i v) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
    };
    m.slashes |= mask(_mm_cmpeq_epi8(bytes, slash)) << at;
    m.dots |= mask(_mm_cmpeq_epi8(bytes, dot)) << at;
    m.high |= mask(bytes) << at;
  }
#else
  for (unsigned at = 0; at < block_size; at += 8) {
    const std::uint64_t word = words::load(block + at);
    m.slashes |= std::uint64_t{words::equal_mask(word, '/')} << at;
    m.dots |= std::uint64_t{words::equal_mask(word, '.')} << at;
    m.high |= std::uint64_t{words::high_mask(word)} << at;
  }
#endif
  return m;
}

}  // namespace builtin_tree

#endif  // BUILTIN_TREE_SRC_BLOCK_MASKS_HPP
