// The Meson project that docs/build-systems.md shows, built as a user builds it: the
// block copied whole into meson.build beside consumers/meson/main.cpp, with
// this repository linked in as subprojects/builtin_tree.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "consumer.hpp"
#include "doc_blocks.hpp"

namespace {

using namespace builtin_tree::testing;

// The documented project with its assets/, set up in `build` with the
// subproject's `options`.
void set_up(consumer& c, const fs::path& build, const std::vector<std::string>& options) {
  ASSERT_NO_FATAL_FAILURE(write_whole(c.source() / "meson.build", doc_block("meson.build")));
  fs::create_directory(c.source() / "subprojects");
  fs::create_directory_symlink(repository(), c.source() / "subprojects" / "builtin_tree");
  c.make_dir("assets");
  c.write("assets/a.txt", "alpha\n");
  c.write("assets/odd $: name", "odd\n");
  c.make_dir("assets/sub");
  c.write("assets/sub/b.txt", "bravo\n");
  // The compiler as named, without the compiler cache that Meson would
  // otherwise put before it.
  std::vector<std::string> argv{"/usr/bin/env",
                                std::string("CXX=") + BUILTIN_TREE_CXX,
                                std::string("NINJA=") + BUILTIN_TREE_NINJA,
                                on_path("meson"),
                                "setup",
                                build.string(),
                                c.source().string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const run_result set_up = run(argv);
  ASSERT_EQ(set_up.exit_status, 0) << printed(set_up);
}

// The tree dumped as the directory holds it, a build with nothing changed
// does nothing but the look, and an edit, an addition and a removal below
// assets/, and a file rewritten so that its time does not show it, are each
// picked up by the next build, which compiles nothing that includes the
// tree's header, whose bytes stay.
TEST(meson, builds_the_documented_project_and_picks_up_each_change) {
  if (on_path("meson").empty()) {
    GTEST_SKIP() << "meson is not installed here; ./dependencies.sh tests installs it";
  }
  consumer c("meson");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(set_up(c, build, {}));
  const auto ninja = [&] { return run({BUILTIN_TREE_NINJA, "-C", build.string()}); };
  const std::string app = (build / "app").string();
  // Ninja runs the look, which finds nothing, and nothing after it.
  const auto expect_no_work = [&] {
    const run_result r = ninja();
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    std::istringstream lines(r.out);
    std::size_t steps = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with('[')) continue;
      EXPECT_NE(line.find("] Generating assets_look with a custom command"), npos) << r.out;
      ++steps;
    }
    EXPECT_EQ(steps, 1U) << r.out;
  };

  const run_result built = ninja();
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  ASSERT_NO_FATAL_FAILURE(expect_prints({app}, c.expected_dump("assets")));
  ASSERT_NO_FATAL_FAILURE(expect_no_work());
  // The subproject's inspector, which the build built with it, finds the
  // tree in the program.
  const run_result inspected =
      run({(build / "subprojects" / "builtin_tree" / "builtin-tree-inspect").string(), "ls", app});
  ASSERT_EQ(inspected.exit_status, 0) << printed(inspected);
  EXPECT_NE(inspected.out.find(" - - assets/sub/b.txt\n"), npos) << inspected.out;

  const auto expect_rebuild = [&] {
    const run_result r = ninja();
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_NE(r.out.find("Generating assets_tree"), npos) << r.out;
    EXPECT_EQ(r.out.find("main.cpp"), npos) << r.out;
    ASSERT_NO_FATAL_FAILURE(expect_prints({app}, c.expected_dump("assets")));
    ASSERT_NO_FATAL_FAILURE(expect_no_work());
  };
  ASSERT_NO_FATAL_FAILURE(c.after_each(
      {{"a file changes content, keeping its size",
        [](consumer& p) { p.write("assets/sub/b.txt", "BRAVO\n"); }, "assets/sub/b.txt"},
       {"a file is added", [](consumer& p) { p.write("assets/sub/added.txt", "added\n"); },
        "assets/sub"},
       {"a file is removed", [](consumer& p) { p.remove("assets/a.txt"); }, "assets"},
       {"the file with the odd name is removed",
        [](consumer& p) { p.remove("assets/odd $: name"); }, "assets"}},
      build / "assets_tree.o", expect_rebuild));
  for (const unseen_rewrite& rewrite : unseen_rewrites()) {
    SCOPED_TRACE(rewrite.label);
    ASSERT_NO_FATAL_FAILURE(rewrite.make(c, "assets/sub/b.txt"));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild());
  }
}

// With the subproject's option live, the same project's program reads
// assets/ at each call: it prints the tree as the directory holds it, before
// and after each change, which builds nothing.
TEST(meson, a_live_build_reads_the_directory_at_each_call) {
  if (on_path("meson").empty()) {
    GTEST_SKIP() << "meson is not installed here; ./dependencies.sh tests installs it";
  }
  consumer c("meson");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(set_up(c, build, {"-Dbuiltin_tree:live=true"}));
  const auto ninja = [&] { return run({BUILTIN_TREE_NINJA, "-C", build.string()}); };
  const std::string app = (build / "app").string();
  const run_result built = ninja();
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  ASSERT_NO_FATAL_FAILURE(expect_prints({app}, c.expected_dump("assets")));
  struct change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<change> changes{
      {"a file changes content, keeping its size", [&] { c.write("assets/sub/b.txt", "BRAVO\n"); }},
      {"a file is added", [&] { c.write("assets/sub/added.txt", "added\n"); }},
      {"a file is removed", [&] { c.remove("assets/a.txt"); }},
      {"a directory is removed", [&] { c.remove("assets/sub"); }},
  };
  for (const change& ch : changes) {
    SCOPED_TRACE(ch.what);
    ch.make();
    ASSERT_NO_FATAL_FAILURE(expect_prints({app}, c.expected_dump("assets")));
    const run_result r = ninja();
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_NE(r.out.find("ninja: no work to do."), npos) << r.out;
  }
}

}  // namespace
