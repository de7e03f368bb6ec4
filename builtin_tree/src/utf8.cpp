#include "utf8.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "words.hpp"

namespace builtin_tree {

namespace {

// A finite automaton over the well-formed sequences of the Unicode standard:
// the lead byte fixes the length and the range of the second byte, so that
// overlong forms, surrogates and values above U+10FFFF are refused. Each
// state is a bit offset into a row of 6-bit next states, one row per byte
// value, so that a step is one load and one shift: `row[byte] >> state`.
enum state : unsigned {
  accept = 0,
  reject = 6,
  one_more = 12,    // any continuation byte, then accept
  two_more = 18,    // any continuation, then one_more
  three_more = 24,  // any continuation, then two_more
  after_e0 = 30,    // A0..BF, then one_more: no overlong three-byte form
  after_ed = 36,    // 80..9F, then one_more: no surrogate
  after_f0 = 42,    // 90..BF, then two_more: no overlong four-byte form
  after_f4 = 48,    // 80..8F, then two_more: nothing above U+10FFFF
};

constexpr unsigned next_state(unsigned from, unsigned byte) {
  const bool continuation = byte >= 0x80 && byte <= 0xBF;
  switch (from) {
    case accept:
      if (byte < 0x80) return accept;
      if (byte >= 0xC2 && byte <= 0xDF) return one_more;
      if (byte == 0xE0) return after_e0;
      if (byte == 0xED) return after_ed;
      if (byte >= 0xE1 && byte <= 0xEF) return two_more;
      if (byte == 0xF0) return after_f0;
      if (byte == 0xF4) return after_f4;
      if (byte >= 0xF1 && byte <= 0xF3) return three_more;
      return reject;
    case one_more:
      return continuation ? accept : reject;
    case two_more:
      return continuation ? one_more : reject;
    case three_more:
      return continuation ? two_more : reject;
    case after_e0:
      return byte >= 0xA0 && byte <= 0xBF ? one_more : reject;
    case after_ed:
      return byte >= 0x80 && byte <= 0x9F ? one_more : reject;
    case after_f0:
      return byte >= 0x90 && byte <= 0xBF ? two_more : reject;
    case after_f4:
      return byte >= 0x80 && byte <= 0x8F ? two_more : reject;
    default:
      return reject;
  }
}

constexpr std::array<std::uint64_t, 256> make_rows() {
  std::array<std::uint64_t, 256> rows{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned from = accept; from <= after_f4; from += 6) {
      rows[byte] |= std::uint64_t{next_state(from, byte)} << from;
    }
  }
  return rows;
}

constexpr std::array<std::uint64_t, 256> rows = make_rows();

}  // namespace

bool valid_utf8(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // The state is the low 6 bits; the bits above are left over from the row
  // and ignored, which spares a mask on every step.
  std::uint64_t at = accept;
  std::size_t i = 0;
  // Eight bytes a step: skipped whole where they are ASCII between
  // sequences, else each through the automaton, taken from the word.
  for (; size - i >= 8; i += 8) {
    const std::uint64_t word = words::load(bytes + i);
    if ((at & 63U) == accept && (word & words::high_bits) == 0) continue;
    for (unsigned k = 0; k < 64; k += 8) at = rows[(word >> k) & 0xFFU] >> (at & 63U);
  }
  for (; i < size; ++i) at = rows[bytes[i]] >> (at & 63U);
  return (at & 63U) == accept;
}

}  // namespace builtin_tree
