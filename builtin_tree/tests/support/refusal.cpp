/*
 * Drives a table of failing generator runs and compares what each leaves behind. Each case gets a
 * scratch directory of its own, holding the common tree and whatever the case's `make` adds. The
 * generator then runs from the scratch root, and its status, signal, both outputs and the names
 * left in out/ are compared. What is at the `untouched` paths is recorded just before the run and
 * again after it.
 */
#include "refusal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>

#include "generator_run.hpp"
#include "process.hpp"

namespace builtin_tree::testing {

namespace fs = std::filesystem;

void expect_refusal(const refusal& c, const scratch& s) {
  // The unprivileged user may not reach the build directory (a clone in a
  // private home directory): it runs a copy in the scratch directory.
  std::string program = generator;
  if (c.as_nobody) {
    program = s.path("builtin-tree-gen");
    fs::copy_file(generator, program);
    check(::chmod(program.c_str(), 0755) == 0, "chmod " + program);
  }
  std::vector<std::string> argv{program};
  const std::vector<std::string>& args = c.args.empty() ? standard_args : c.args;
  argv.insert(argv.end(), args.begin(), args.end());
  // Taken after the program is copied in, since that copy changes the time that everything_at()
  // records for the scratch root. Entry i belongs to c.untouched[i].
  std::vector<std::map<std::string, std::string>> before;
  for (const std::string& path : c.untouched) before.push_back(everything_at(s.path(path)));
  const run_result r = run(argv, in_dir(s.root(), c.as_nobody));
  const std::string shown = c.path_in_scratch ? s.path(c.path) : c.path;
  std::string reason = c.reason;
  // With the root /tmp/btg.a1B2c3, "{s}/x" becomes "/tmp/btg.a1B2c3/x". The search resumes at the
  // text just put in, so it relies on the root holding no "{s}".
  for (std::size_t at = reason.find("{s}"); at != std::string::npos; at = reason.find("{s}", at)) {
    reason.replace(at, 3, s.root());
  }
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "builtin-tree-gen: " + shown + ": " + reason + "\n");
  for (std::size_t i = 0; i < c.untouched.size(); ++i) {
    EXPECT_EQ(everything_at(s.path(c.untouched[i])), before[i]) << c.untouched[i];
  }
  EXPECT_EQ(r.out, "");
  // names_in() sorts, so a case may list its names in any order.
  std::vector<std::string> kept = c.kept;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(s.path("out")), kept);
}

void expect_refusals(const std::vector<refusal>& cases) {
  for (const refusal& c : cases) {
    SCOPED_TRACE("case: " + c.label);
    // A failed set-up step ends its own case only: the scratch directory is removed on the way
    // out, and the loop goes on.
    try {
      const scratch s;
      make_common_tree(s);
      if (c.make) c.make(s);
      expect_refusal(c, s);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace builtin_tree::testing
