// How the generator lays each file's content out (generator/contents.cpp):
// a 0 byte follows every content, outside its size, where the content ends
// at a boundary of the layout too, in one run and by steps, with digests and
// without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using builtin_tree::testing::generator;
using builtin_tree::testing::link;
using builtin_tree::testing::make_dir;
using builtin_tree::testing::run;
using builtin_tree::testing::run_result;
using builtin_tree::testing::scratch;
using builtin_tree::testing::steps;
using builtin_tree::testing::write_file;

// Contents without a 0 byte of their own, whose sizes end at the 16-byte
// boundaries of the layout (0 among them) and beside them. Where the
// layout left out the 0 byte, what follows such a content is the next
// content, its digest or the table, none of which starts with one.
const std::vector<std::size_t> sizes = {0, 1, 15, 16, 17, 31, 32, 48, 4096};

struct layout_way {
  const char* label;
  bool by_steps;
  std::vector<std::string> options;
};

TEST(contents, a_zero_byte_follows_each_content_outside_its_size) {
  const layout_way ways[] = {
      {"one run", false, {}},
      {"one run with digests", false, {"--digest", "sha256"}},
      {"by steps", true, {}},
      {"by steps with digests", true, {"--digest", "sha256"}},
  };
  for (const layout_way& way : ways) {
    SCOPED_TRACE(way.label);
    const scratch s;
    make_dir(s.path("in"));
    make_dir(s.path("in/d"));
    make_dir(s.path("out"));
    std::vector<std::string> args{"", "d"};
    std::string expected = "d: a directory\n";
    for (const std::size_t size : sizes) {
      const std::string path = "d/" + std::to_string(size);
      write_file(s.path("in/") + path, std::string(size, static_cast<char>('a' + size % 26)));
      args.push_back(path);
      expected += path + ": a file of " + std::to_string(size) + " bytes, then a 0 byte\n";
    }
    std::string object = s.path("out/t.o");
    if (way.by_steps) {
      const steps by_steps{s, {"d"}, 3, way.options};
      const run_result r = by_steps.all();
      ASSERT_EQ(r.exit_status, 0) << r.err;
      object = s.path("out/steps.o");
    } else {
      std::vector<std::string> argv{generator, "--variable", "t",         "--output",
                                    object,    "--base",     s.path("in")};
      argv.insert(argv.end(), way.options.begin(), way.options.end());
      argv.emplace_back("d");
      const run_result r = run(argv);
      ASSERT_EQ(r.exit_status, 0) << r.err;
    }
    args[0] = s.path("lookup_t");
    const run_result linked = link({BUILTIN_TREE_LOOKUP_T, object}, args[0]);
    ASSERT_EQ(linked.exit_status, 0) << linked.err;
    const run_result looked = run(args);
    ASSERT_EQ(looked.exit_status, 0) << looked.err;
    EXPECT_EQ(looked.out, expected);
  }
}

}  // namespace
