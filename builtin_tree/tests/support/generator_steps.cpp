/*
 * Runs each step of the generator as a child process, on paths that all derive from plan(). The
 * steps share nothing but files: the walk comes first, then the shards, then the object, the order
 * that all() keeps. The look is run apart from these, and marked_by() tells what it did by
 * comparing the triggers' modification times before and after.
 */
#include "generator_steps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "file_clock.hpp"
#include "generator_run.hpp"

namespace builtin_tree::testing {

run_result steps::walk() const {
  std::vector<std::string> argv{generator, "--plan",    plan(), "--shards", std::to_string(shards),
                                "--base",  s.path("in")};
  if (depfiles) argv.insert(argv.end(), {"--depfile", plan() + ".d"});
  // The walk's options have to come before the `--`, which sets them apart from the directories.
  argv.insert(argv.end(), walk_options.begin(), walk_options.end());
  argv.emplace_back("--");
  argv.insert(argv.end(), dirs.begin(), dirs.end());
  return run(argv);
}

run_result steps::shard(int i) const {
  const std::string list = plan() + "." + std::to_string(i) + "/list";
  if (!depfiles) return run({generator, "--shard", list});
  return run({generator, "--shard", list, "--depfile", list + ".d"});
}

std::vector<std::string> steps::look_argv() const {
  return {generator, "--look", plan(), "--shards", std::to_string(shards)};
}

run_result steps::look() const { return run(look_argv()); }

run_result steps::object() const {
  return run(
      {generator, "--from-plan", plan(), "--variable", "t", "--output", s.path("out/steps.o")});
}

run_result steps::all() const {
  run_result r = walk();
  // The loop's condition is tested before each shard, so the first failure ends it with `r` still
  // holding that step's result.
  for (int i = 0; i < shards && r.exit_status == 0; ++i) r = shard(i);
  return r.exit_status != 0 ? r : object();
}

std::map<std::string, std::string> steps::lists() const {
  std::map<std::string, std::string> out{{"p", read_file(plan())}};
  for (int i = 0; i < shards; ++i) {
    std::string list = ".";
    list.append(std::to_string(i)).append("/list");
    // For shard 0, `list` is ".0/list": the key becomes "p.0/list", and the same suffix on plan()
    // gives the file to read.
    out.emplace("p" + list, read_file(plan() + list));
  }
  return out;
}

std::vector<std::string> steps::shard_failures() const {
  std::vector<std::string> out;
  for (int i = 0; i < shards; ++i) {
    // Unlike all(), a failing shard doesn't stop the ones after it, so one call gathers all their
    // messages.
    const run_result r = shard(i);
    if (r.exit_status != 0) out.push_back(r.err);
  }
  return out;
}

// Takes the same walk_options and dirs as walk(), but no plan or shards, so that its object can be
// compared with the one made in steps.
run_result steps::one_run() const {
  std::vector<std::string> argv{generator,           "--variable", "t",         "--output",
                                s.path("out/one.o"), "--base",     s.path("in")};
  argv.insert(argv.end(), walk_options.begin(), walk_options.end());
  argv.emplace_back("--");
  argv.insert(argv.end(), dirs.begin(), dirs.end());
  return run(argv);
}

std::vector<std::string> steps::triggers() const {
  std::vector<std::string> out{plan() + ".changed"};
  for (int i = 0; i < shards; ++i) {
    out.push_back(plan() + "." + std::to_string(i) + "/list.changed");
  }
  return out;
}

std::vector<std::size_t> marked_by(const std::vector<std::string>& look,
                                   const std::vector<std::string>& triggers) {
  // Seconds and nanoseconds joined as text. The nanoseconds are not padded, which does no harm
  // because the strings are compared only for being equal, not for order.
  const auto times = [&] {
    std::vector<std::string> out;
    for (const std::string& trigger : triggers) {
      struct stat st {};
      check(::stat(trigger.c_str(), &st) == 0, "stat " + trigger);
      out.push_back(std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    return out;
  };
  const std::vector<std::string> before = times();
  // Without the wait, a trigger written again within the same clock tick could keep its old time
  // and pass for unmarked.
  wait_for_the_file_clock();
  const run_result r = run(look);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> after = times();
  std::vector<std::size_t> marked;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) marked.push_back(i);
  }
  return marked;
}

std::vector<std::size_t> steps::marked_by_look() const {
  return marked_by(look_argv(), triggers());
}

std::size_t steps::shard_of(const std::string& tree_path) const {
  for (int i = 0; i < shards; ++i) {
    // Matches `tree_path` anywhere in the list's bytes, also as part of a longer path; the first
    // shard that matches is the answer.
    if (read_file(plan() + "." + std::to_string(i) + "/list").find(tree_path) !=
        std::string::npos) {
      // One more than the shard's number, because the walk's trigger has index 0 in triggers(): a
      // path in p.2/list gives 3. That also leaves 0 free to mean that no list has it.
      return static_cast<std::size_t>(i) + 1;
    }
  }
  return 0;
}

}  // namespace builtin_tree::testing
