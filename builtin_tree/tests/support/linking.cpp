/*
 * Links objects with the library through the compiler driver, and runs dump_t linked so to get a
 * tree back as text. Results pass up unchanged from link() to dump_of() to dumped(), where a
 * non-zero status becomes a test failure.
 */
#include "linking.hpp"

#include <gtest/gtest.h>

namespace builtin_tree::testing {

run_result link(const std::vector<std::string>& objects, const std::string& program) {
  std::vector<std::string> argv{BUILTIN_TREE_CXX};
  // The sanitizers' flags in a sanitizer build, else nothing.
  constexpr const char* sanitizers = BUILTIN_TREE_LINK_FLAGS;
  // run() starts no shell, so the macro's whole text goes to the driver as one argument.
  if (*sanitizers != '\0') argv.emplace_back(sanitizers);
  argv.insert(argv.end(), objects.begin(), objects.end());
  argv.emplace_back(BUILTIN_TREE_LIBRARY);
  // A live library's needs, where it is live.
  constexpr const char* live_needs = BUILTIN_TREE_LIVE_NEEDS;
  if (*live_needs != '\0') argv.insert(argv.end(), {live_needs, "-pthread"});
  argv.insert(argv.end(), {"-o", program});
  return run(argv);
}

run_result dump_of(const scratch& s, const std::string& object) {
  const std::string program = s.path("dump_t");
  run_result linked = link({BUILTIN_TREE_DUMP_T, object}, program);
  // The failed link's own result goes back, and nothing is run.
  if (linked.exit_status != 0) return linked;
  return run({program});
}

std::string dumped(const scratch& s, const std::string& object) {
  const run_result r = dump_of(s, object);
  if (r.exit_status == 0) return r.out;
  ADD_FAILURE() << "dump_t of " << object << ": exit status " << r.exit_status << "\n"
                << r.out << r.err;
  return "";
}

}  // namespace builtin_tree::testing
