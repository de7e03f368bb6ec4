// The shape of the benchmark's trees, shared by their maker and the
// benchmark: the tree's root holds FANOUT directories a000..., each of FANOUT
// directories b000..., each of FANOUT files c000...: 1 + FANOUT + FANOUT^2 +
// FANOUT^3 entries, the root included.
#ifndef BENCH_LOOKUP_TREE_SHAPE_HPP
#define BENCH_LOOKUP_TREE_SHAPE_HPP

#include <string>
#include <string_view>

namespace tree_shape {

// `kind` and `i` in three digits, so that byte order is number order.
inline std::string name(char kind, int i) {
  std::string out(1, kind);
  const std::string digits = std::to_string(i);
  out.append(3 - digits.size(), '0').append(digits);
  return out;
}

// The entries of a tree of this fanout, the root included.
constexpr long long entries(long long fanout) {
  return 1 + fanout + fanout * fanout + fanout * fanout * fanout;
}

// The middle directory of the lowest level, two elements long
// ("a008/b008" at fanout 17); its middle file, three elements long
// ("a008/b008/c008"); and a name that falls between that file and the next
// ("a008/b008/c008x", between c008 and c009), so that a lookup must go down
// every level before it fails.
inline std::string deep_dir(int fanout) {
  return name('a', fanout / 2).append("/").append(name('b', fanout / 2));
}
inline std::string deep_file(int fanout) {
  return deep_dir(fanout).append("/").append(name('c', fanout / 2));
}
inline std::string deep_miss(int fanout) { return deep_file(fanout).append("x"); }

// The deep file's content; every other file is empty.
constexpr std::string_view deep_content = "the deep file\n";

}  // namespace tree_shape

#endif  // BENCH_LOOKUP_TREE_SHAPE_HPP
