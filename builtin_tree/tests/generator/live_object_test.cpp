// The generator's --live (generator/live/): an object that names the
// directories and reads nothing below them, whose every call fails, saying
// why, where the library was built without the live mode.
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

// Linked with a library built without the live mode, every call fails at
// "open", as where a live library's walk fails, and standard error says why,
// once for the program.
TEST(live_object, fails_every_call_where_the_library_is_not_live) {
  if (*BUILTIN_TREE_LIVE_NEEDS != '\0') GTEST_SKIP() << "this build's library is live";
  const scratch s;
  make_common_tree(s);
  const run_result r = run(
      {generator, "--live", "--variable", "t", "--output", "out/t.o", "--base", "in", "--", "d"},
      in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string why =
      "builtin_tree (live): this tree is live: link it with a builtin_tree built with "
      "BUILTIN_TREE_LIVE=ON\n";
  const run_result dumped = dump_of(s, s.path("out/t.o"));
  EXPECT_EQ(dumped.exit_status, 1);
  EXPECT_EQ(dumped.out, "");
  EXPECT_EQ(dumped.err, why + "open .: file does not exist\n");
  // A program's calls by the way each takes: the root's, first and last;
  // the index's, for what the DIRs hold and what they do not; and those of
  // paths that no index holds, empty or too long.
  const run_result linked = link({BUILTIN_TREE_LOOKUP_T, s.path("out/t.o")}, s.path("lookup_t"));
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  for (const std::vector<std::string>& paths : std::vector<std::vector<std::string>>{
           {".", "d", "."},
           {"d", "d/file.txt", "d/sub/inner.txt", "nothing", "d//file.txt"},
           {"", std::string(70000, 'p')}}) {
    std::vector<std::string> argv{s.path("lookup_t")};
    std::string expected;
    for (const std::string& path : paths) {
      argv.push_back(path);
      expected += "open " + path + ": file does not exist\n";
    }
    const run_result looked = run(argv);
    EXPECT_EQ(looked.exit_status, 0) << paths.front();
    EXPECT_EQ(looked.out, expected);
    EXPECT_EQ(looked.err, why) << paths.front();
  }
}

}  // namespace
