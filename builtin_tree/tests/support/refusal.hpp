// Tables of what the generator refuses: each case adds to the common tree,
// runs the generator, and checks the one line it fails with and what it
// leaves in out/.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_REFUSAL_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_REFUSAL_HPP

#include <functional>
#include <string>
#include <vector>

#include "scratch.hpp"

namespace builtin_tree::testing {

struct refusal {
  std::string label;
  std::function<void(const scratch&)> make;  // adds to the common tree
  std::vector<std::string> args;             // empty: standard_args
  std::string path;                          // as the message shows it
  bool path_in_scratch;                      // `path` is relative to the scratch root
  std::string reason;                        // "{s}" stands for the scratch root in it
  std::vector<std::string> kept = {};        // what is left in out/
  bool as_nobody = false;                    // for permission cases: root reads anything
  // Paths below the scratch root where the run leaves everything as it was.
  std::vector<std::string> untouched = {};
};

// The generator fails with status 1 and exactly the expected line, and leaves
// in out/ only what it was not told to write (no output, no old output, no
// temporary file); a command line it does not understand touches nothing.
void expect_refusal(const refusal& c, const scratch& s);

// expect_refusal() for each case, on a common tree of its own.
void expect_refusals(const std::vector<refusal>& cases);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_REFUSAL_HPP
