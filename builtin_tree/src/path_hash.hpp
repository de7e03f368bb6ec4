// The hash that a tree's index of paths is laid out by. The generator lays
// the index out on the build machine and the program looks it up on its
// target, so the hash reads bytes in one order everywhere. Eight bytes a
// step, the last eight (or fewer) read once more where they overlap, and the
// length mixed in first, so that the overlap cannot make two paths alike.
#ifndef BUILTIN_TREE_SRC_PATH_HASH_HPP
#define BUILTIN_TREE_SRC_PATH_HASH_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "words.hpp"

namespace builtin_tree {

inline std::uint64_t path_hash(std::string_view path) noexcept {
  constexpr std::uint64_t odd = 0x9E3779B97F4A7C15ULL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
  const std::size_t size = path.size();
  const auto mix = [](std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * odd;
    return hash ^ (hash >> 32U);
  };
  std::uint64_t hash = mix(0, size);
  std::size_t i = 0;
  for (; size - i > 8; i += 8) hash = mix(hash, words::load(bytes + i));
  std::uint64_t last = 0;
  if (size >= 8) {
    last = words::load(bytes + size - 8);
  } else if (size >= 4) {
    last = words::load4(bytes) | std::uint64_t{words::load4(bytes + size - 4)} << 32U;
  } else if (size > 0) {
    last = bytes[0] | std::uint64_t{bytes[size / 2]} << 8U | std::uint64_t{bytes[size - 1]} << 16U;
  }
  hash = mix(hash, last) * odd;
  return hash ^ (hash >> 29U);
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
