// The shape of the benchmark's trees, shared by their maker and the
// benchmark: below t/, FANOUT directories a000..., each of FANOUT
// directories b000..., each of FANOUT files c000....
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

// The middle directory of the lowest level, its middle file, and a name
// that falls between that file and the next.
inline std::string deep_dir(int fanout) {
  std::string out = "t/";
  out.append(name('a', fanout / 2)).append("/").append(name('b', fanout / 2));
  return out;
}
inline std::string deep_file(int fanout) {
  std::string out = deep_dir(fanout);
  out.append("/").append(name('c', fanout / 2));
  return out;
}
inline std::string deep_miss(int fanout) { return deep_file(fanout).append("x"); }

// The deep file's content; every other file is empty.
constexpr std::string_view deep_content = "the deep file\n";

}  // namespace tree_shape

#endif  // BENCH_LOOKUP_TREE_SHAPE_HPP
