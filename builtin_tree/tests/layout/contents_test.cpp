// How the generator lays each file's content out (layout/contents.cpp):
// a 0 byte follows every content, outside its size, where the content ends
// at a boundary of the layout too, in one run and by steps, with digests and
// without; and the empty files that follow a 0 byte at a boundary share it.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using namespace builtin_tree::testing;

struct layout_way {
  const char* label;
  bool by_steps;
  std::vector<std::string> options;
};

const layout_way ways[] = {
    {"one run", false, {}},
    {"one run with digests", false, {"--digest", "sha256"}},
    {"by steps", true, {}},
    {"by steps with digests", true, {"--digest", "sha256"}},
};

// A file's content as lookup_t tells it.
struct laid {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t at = 0;  // from the tree's variable
  bool zero_after = false;
};

// Lays in.d/<name> for each of `files` (name and size, contents without a
// 0 byte) in `way`, and reads each back through lookup_t.
std::vector<laid> lay_in(const layout_way& way,
                         const std::vector<std::pair<std::string, std::size_t>>& files) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("out"));
  std::vector<std::string> args{s.path("lookup_t")};
  for (const auto& [name, size] : files) {
    write_file(s.path("in/d/") + name, std::string(size, static_cast<char>('a' + size % 26)));
    args.push_back("d/" + name);
  }
  std::string object = s.path("out/t.o");
  run_result made;
  if (way.by_steps) {
    made = steps{s, {"d"}, 3, way.options}.all();
    object = s.path("out/steps.o");
  } else {
    std::vector<std::string> argv{generator, "--variable", "t",         "--output",
                                  object,    "--base",     s.path("in")};
    argv.insert(argv.end(), way.options.begin(), way.options.end());
    argv.emplace_back("d");
    made = run(argv);
  }
  EXPECT_EQ(made.exit_status, 0) << made.err;
  const run_result linked = link({BUILTIN_TREE_LOOKUP_T, object}, args[0]);
  EXPECT_EQ(linked.exit_status, 0) << linked.err;
  const run_result looked = run(args);
  EXPECT_EQ(looked.exit_status, 0) << looked.err;
  std::vector<laid> out;
  std::istringstream lines(looked.out);
  for (std::string line; std::getline(lines, line);) {
    laid l;
    std::string zero;
    std::istringstream words(line);
    std::string skip;
    // "<path>: a file of <size> bytes at <at>, then <a|no> 0 byte"
    words >> l.path >> skip >> skip >> skip >> l.size >> skip >> skip >> l.at >> skip >> skip >>
        zero;
    l.path.pop_back();
    l.zero_after = zero == "a";
    out.push_back(l);
  }
  return out;
}

// Sizes that end at the 16-byte boundaries of the layout (0 among them) and
// beside them. Where the layout left out the 0 byte, what follows such a
// content is the next content, its digest or the table, none of which
// starts with one.
TEST(contents, a_zero_byte_follows_each_content_outside_its_size) {
  const std::vector<std::size_t> sizes = {0, 1, 15, 16, 17, 31, 32, 48, 4096};
  std::vector<std::pair<std::string, std::size_t>> files;
  files.reserve(sizes.size());
  for (const std::size_t size : sizes) files.emplace_back(std::to_string(size), size);
  for (const layout_way& way : ways) {
    SCOPED_TRACE(way.label);
    const std::vector<laid> back = lay_in(way, files);
    ASSERT_EQ(back.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(back[i].path, "d/" + files[i].first);
      EXPECT_EQ(back[i].size, files[i].second) << back[i].path;
      EXPECT_TRUE(back[i].zero_after) << back[i].path;
      EXPECT_EQ(back[i].at % 16, 0U) << back[i].path;
    }
  }
}

// In one run the contents lie in the order of their names: the first empty
// file, after a 16-byte one, shares its 0 byte, and every empty file after
// it holds the same bytes and so takes the same place; each content after
// them starts at the boundary after the last 0 byte. With digests the empty
// content has its own digest and its own place after it, which every empty
// file shares.
TEST(contents, empty_files_that_follow_a_zero_byte_at_a_boundary_share_it) {
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"a", 16}, {"b", 0}, {"c", 0}, {"d", 1}, {"e", 0}, {"f", 0}, {"g", 32}};
  const std::vector<laid> plain = lay_in(ways[0], files);
  ASSERT_EQ(plain.size(), files.size());
  const std::uint64_t a = plain[0].at;
  for (const std::size_t empty : {1, 2, 4, 5}) EXPECT_EQ(plain[empty].at, a + 16) << empty;
  EXPECT_EQ(plain[3].at, a + 32);
  EXPECT_EQ(plain[6].at, a + 48);

  const std::vector<laid> digests = lay_in(ways[1], files);
  ASSERT_EQ(digests.size(), files.size());
  for (const std::size_t empty : {2, 4, 5}) EXPECT_EQ(digests[empty].at, digests[1].at) << empty;
  const std::size_t distinct[] = {0, 1, 3, 6};
  for (std::size_t i = 1; i < std::size(distinct); ++i) {
    EXPECT_GE(digests[distinct[i]].at, digests[distinct[i - 1]].at + 32 + 16) << distinct[i];
  }
}

}  // namespace
