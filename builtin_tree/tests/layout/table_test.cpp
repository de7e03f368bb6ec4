// The tree's table (layout/table.cpp): the index of paths that lookups go
// by.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "generator_run.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"
#include "src/path_hash.hpp"  // the index's hash, to find paths that meet in it

namespace {

using namespace builtin_tree::testing;

// Lookups go by the index of paths: a hash, and a slot that holds 16 bits
// of it and the path's length. A path that agrees with one of the tree in
// both, and starts at its slot, must still not be taken for it: one that
// differs only where the tree's has a "/", or only in a name. The test
// searches such paths out by the index's own hash; a tree of "d" and one
// file below it has 4 slots.
TEST(table, a_path_that_meets_another_in_the_index_is_not_taken_for_it) {
  const auto meets = [](const std::string& a, const std::string& b) {
    const std::uint64_t x = builtin_tree::path_hash(a);
    const std::uint64_t y = builtin_tree::path_hash(b);
    return builtin_tree::path_key(x, a.size()) == builtin_tree::path_key(y, b.size()) &&
           (x & 3U) == (y & 3U);
  };
  for (const auto& [label, other] : std::vector<std::pair<std::string, std::string>>{
           {"a dash for the slash", "d-"}, {"another directory", "e/"}}) {
    SCOPED_TRACE(label);
    std::string in_tree;
    std::string query;
    for (std::uint64_t i = 0; query.empty(); ++i) {
      if (meets("d/" + std::to_string(i), other + std::to_string(i))) {
        in_tree = "d/" + std::to_string(i);
        query = other + std::to_string(i);
      }
    }
    const scratch s;
    make_dir(s.path("in"));
    make_dir(s.path("in/d"));
    make_dir(s.path("out"));
    write_file(s.path("in/") + in_tree, "x");
    const run_result r = run(
        {generator, "--variable", "t", "--output", s.path("out/t.o"), "--base", s.path("in"), "d"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string program = s.path("lookup_t");
    const run_result linked = link({BUILTIN_TREE_LOOKUP_T, s.path("out/t.o")}, program);
    ASSERT_EQ(linked.exit_status, 0) << linked.err;
    const run_result looked = run({program, query, in_tree});
    std::string expected = "open " + query;
    expected.append(": file does not exist\n")
        .append(in_tree)
        .append(": a file of 1 bytes at 64, then a 0 byte\n");
    EXPECT_EQ(looked.out, expected);
  }
}

}  // namespace
