// The hash that a tree's index of paths is laid out by. The generator lays
// the index out on the build machine and the program looks it up on its
// target, so the hash reads bytes in one order everywhere. Two lanes of
// eight bytes a step, multiplied apart so that the processor overlaps them;
// the last sixteen bytes (or fewer) read once more where they overlap, and
// the length mixed in first, so that the overlap cannot make two paths
// alike. The lanes are then folded together and mixed once more, so that
// every bit of the path reaches both the lower bits, which choose the slot,
// and the top ones, which the slot keeps.
#ifndef BUILTIN_TREE_SRC_PATH_HASH_HPP
#define BUILTIN_TREE_SRC_PATH_HASH_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "words.hpp"

namespace builtin_tree {

inline std::uint64_t path_hash(std::string_view path) noexcept {
  constexpr std::uint64_t odd = 0x9E3779B97F4A7C15ULL;
  constexpr std::uint64_t other_odd = 0xC2B2AE3D27D4EB4FULL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
  const std::size_t size = path.size();
  const auto mix = [](std::uint64_t lane, std::uint64_t word, std::uint64_t factor) {
    lane = (lane ^ word) * factor;
    return lane ^ (lane >> 32U);
  };
  std::uint64_t x = size;
  std::uint64_t y = 0x165667B19E3779F9ULL;
  std::size_t i = 0;
  for (; size - i > 16; i += 16) {
    x = mix(x, words::load(bytes + i), odd);
    y = mix(y, words::load(bytes + i + 8), other_odd);
  }
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (size >= 16) {
    a = words::load(bytes + size - 16);
    b = words::load(bytes + size - 8);
  } else if (size >= 8) {
    a = words::load(bytes);
    b = words::load(bytes + size - 8);
  } else if (size >= 4) {
    a = words::load4(bytes) | std::uint64_t{words::load4(bytes + size - 4)} << 32U;
  } else if (size > 0) {
    a = bytes[0] | std::uint64_t{bytes[size / 2]} << 8U | std::uint64_t{bytes[size - 1]} << 16U;
  }
  x = mix(x, a, odd);
  y = mix(y, b, other_odd);
  return mix(x, y << 32U | y >> 32U, odd);
}

// The longest path the index holds is shorter than this.
constexpr std::size_t path_limit = 0xFFFF;

// What a slot of the index holds of a path besides its row: the hash's top
// 16 bits, and the path's length, below path_limit.
inline std::uint32_t path_key(std::uint64_t hash, std::size_t size) noexcept {
  return static_cast<std::uint32_t>(hash >> 48U) << 16U | static_cast<std::uint32_t>(size);
}

}  // namespace builtin_tree

#endif  // BUILTIN_TREE_SRC_PATH_HASH_HPP
