// The generator's steps (--plan, --shard, --from-plan) as a build runs them.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_STEPS_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_STEPS_HPP

#include <cstddef>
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
  [[nodiscard]] std::vector<std::string> look_argv() const;
  [[nodiscard]] run_result look() const;
  // The step that writes out/steps.o from the plan and the shards.
  [[nodiscard]] run_result object() const;
  // Every step, the object last; the first failure's result.
  [[nodiscard]] run_result all() const;
  // Each file of the plan and its shard lists, by their paths below out/
  // (p, p.0/list, ...), and their bytes.
  [[nodiscard]] std::map<std::string, std::string> lists() const;
  // The standard error of each shard's step that fails, run in order.
  [[nodiscard]] std::vector<std::string> shard_failures() const;
  // The same tree laid in by one run, with the walk's options, as out/one.o.
  [[nodiscard]] run_result one_run() const;

  // The files that the look writes anew to mark a step that must run again:
  // the walk's first, then each shard's.
  [[nodiscard]] std::vector<std::string> triggers() const;
  // Runs the look once the file clock has moved on, and gives the steps that
  // it marked, by their index in triggers().
  [[nodiscard]] std::vector<std::size_t> marked_by_look() const;
  // The shard whose list names `tree_path`, by its index in triggers(); 0
  // where none does.
  [[nodiscard]] std::size_t shard_of(const std::string& tree_path) const;
};

// Runs the look `look` (a generator's command line) once the file clock has
// moved on, and gives the triggers that it wrote anew, by their index in
// `triggers`.
[[nodiscard]] std::vector<std::size_t> marked_by(const std::vector<std::string>& look,
                                                 const std::vector<std::string>& triggers);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_STEPS_HPP
