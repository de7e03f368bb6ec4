// The generator's objects linked into the programs that read their trees
// back (dump_t, lookup_t, markers_t).
#ifndef BUILTIN_TREE_TESTS_SUPPORT_LINKING_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_LINKING_HPP

#include <string>
#include <vector>

#include "process.hpp"
#include "scratch.hpp"

namespace builtin_tree::testing {

// Links `objects` with the library into `program`, by the compiler driver as
// a build would.
run_result link(const std::vector<std::string>& objects, const std::string& program);

// Links `object` with dump_t, and runs the program.
run_result dump_of(const scratch& s, const std::string& object);

// What dump_t prints of `object`; empty, and the case fails, where it does
// not link or run.
[[nodiscard]] std::string dumped(const scratch& s, const std::string& object);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_LINKING_HPP
