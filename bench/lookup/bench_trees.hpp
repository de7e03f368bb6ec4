// The trees laid into the benchmark, one per fanout that CMakeLists.txt was
// given; the list is generated there.
#ifndef BENCH_LOOKUP_BENCH_TREES_HPP
#define BENCH_LOOKUP_BENCH_TREES_HPP

#include <builtin_tree/tree.hpp>

#include <span>

struct bench_tree {
  int fanout;
  const builtin_tree::tree* tree;
};

[[nodiscard]] std::span<const bench_tree> bench_trees();

#endif  // BENCH_LOOKUP_BENCH_TREES_HPP
