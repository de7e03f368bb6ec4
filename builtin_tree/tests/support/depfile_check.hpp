// The generator's depfiles read back as Make reads them, and checked against
// the tree they are for.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_DEPFILE_CHECK_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_DEPFILE_CHECK_HPP

#include <string>
#include <vector>

#include "process.hpp"
#include "scratch.hpp"

namespace builtin_tree::testing {

struct listed {
  std::string path;   // relative to in/
  bool through_link;  // a name Make cannot spell
};

// The depfile's first rule is for `target` and names exactly `expected`,
// each directly or through a link in `<depfile>.links` as expected; that
// directory holds only the links the depfile names. One empty rule follows
// with each of them as a target.
void expect_depfile(const scratch& s, const std::string& depfile, const std::string& target,
                    const std::vector<listed>& expected);

// Runs the generator on `dirs` of in/, with the output out/t.o and the
// depfile out/t.d.
run_result generate_with_depfile(const scratch& s, const std::vector<std::string>& dirs);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_DEPFILE_CHECK_HPP
