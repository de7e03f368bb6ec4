// The generator's --live (generator/live/): an object that names the
// directories and reads nothing below them, which a library built without
// the live mode reads as an empty tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <string_view>
#include <vector>

#include "generator_run.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using namespace builtin_tree::testing;
namespace fs = std::filesystem;

TEST(live_object, names_the_dirs_without_reading_what_the_walk_would_refuse) {
  const scratch s;
  make_common_tree(s);
  // A FIFO and an unreadable file, which an embedded tree's walk refuses.
  make_fifo(s.path("in/d/fifo"));
  write_file(s.path("in/d/secret"), "secret", 0);
  // Root opens anything: as nobody, a copy of the generator in the scratch
  // directory, which nobody may reach wherever the repository lies.
  const std::string program = s.path("builtin-tree-gen");
  fs::copy_file(generator, program);
  check(::chmod(program.c_str(), 0755) == 0, "chmod");
  const run_result r =
      run({program, "--live", "--variable", "t", "--output", "out/t.o", "--header", "out/t.hpp",
           "--base", "in", "--exclude", "*.map", "--prefix", "p", "--follow-symlinks", "--", "d"},
          in_dir(s.root(), true));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string object = read_file(s.path("out/t.o"));
  for (const std::string_view record :
       {"3:dir\n1:d\n", "7:exclude\n5:*.map\n", "6:prefix\n1:p\n", "15:follow-symlinks\n1:1\n"}) {
    EXPECT_NE(object.find(record), std::string::npos) << record;
  }
  EXPECT_NE(read_file(s.path("out/t.hpp")).find("extern const ::builtin_tree::tree t;"),
            std::string::npos);
}

TEST(live_object, reads_as_an_empty_tree_where_the_library_is_not_live) {
  if (*BUILTIN_TREE_LIVE_NEEDS != '\0') GTEST_SKIP() << "this build's library is live";
  const scratch s;
  make_common_tree(s);
  const run_result r = run(
      {generator, "--live", "--variable", "t", "--output", "out/t.o", "--base", "in", "--", "d"},
      in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const run_result dumped = dump_of(s, s.path("out/t.o"));
  EXPECT_EQ(dumped.exit_status, 0) << dumped.err;
  EXPECT_EQ(dumped.out, "");
  // Its root, a directory as an empty tree's, has no compressed forms and
  // no name: what the live mode reads lies out of sight.
  const run_result linked = link({BUILTIN_TREE_FORMS_T, s.path("out/t.o")}, s.path("forms_t"));
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  const run_result forms = run({s.path("forms_t"), s.path("out")});
  EXPECT_EQ(forms.exit_status, 0) << forms.err;
  EXPECT_EQ(forms.out, "");
}

}  // namespace
