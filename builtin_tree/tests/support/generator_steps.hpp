// The generator's steps (--plan, --shard, --from-plan) as a build runs them.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_STEPS_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_STEPS_HPP

#include <map>
#include <string>
#include <vector>

#include "process.hpp"
#include "scratch.hpp"

namespace builtin_tree::testing {

// The steps a build runs for a large tree: the walk, the shards and the
// object made of them.
struct steps {
  const scratch& s;
  std::vector<std::string> dirs;
  int shards;
  std::vector<std::string> walk_options = {};  // before the DIRs
  // Whether the walk and the shards write depfiles; without, as CMake runs
  // them, the look at the next build judges them.
  bool depfiles = true;

  [[nodiscard]] std::string plan() const { return s.path("out/p"); }

  [[nodiscard]] run_result walk() const;
  [[nodiscard]] run_result shard(int i) const;
  [[nodiscard]] run_result look() const;
  // Every step, the object last; the first failure's result.
  [[nodiscard]] run_result all() const;
  // Each file of the plan and its shard lists, by their paths below out/
  // (p, p.0/list, ...), and their bytes.
  [[nodiscard]] std::map<std::string, std::string> lists() const;
};

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_STEPS_HPP
