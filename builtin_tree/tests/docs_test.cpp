// The code that README.md and docs/*.md show, each block taken by its name
// (doc_blocks.hpp): every block is claimed by a test that builds or runs it,
// each link between the pages leads to a page and heading, and this file holds the tests of the
// blocks that no other test builds: the repository's own commands, the smallest project, a library
// that hands its tree out, the install, the file list from find, a live build and a cross build.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "consumer.hpp"
#include "doc_blocks.hpp"

namespace {

using namespace builtin_tree::testing;

// The names that the tests' sources take with doc_block(), each a literal.
std::set<std::string> claimed() {
  const std::regex call(R"re(doc_block\("([^"]+)"\))re");
  std::set<std::string> names;
  for (const char* dir : {"builtin_tree/tests", "cmd", "examples"}) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(repository() / dir)) {
      if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
      const std::string text = read_whole(e.path());
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
        names.insert((*m)[1]);
      }
    }
  }
  return names;
}

TEST(docs, every_block_is_named_and_claimed_by_a_test) {
  const std::set<std::string> claims = claimed();
  std::set<std::string> names;
  for (const shown_block& b : doc_blocks()) {
    const std::string where = b.page + ":" + std::to_string(b.line);
    EXPECT_FALSE(b.language.empty()) << where << ": a block without its language";
    EXPECT_FALSE(b.name.empty()) << where << ": a block without a name, which no test can take";
    EXPECT_TRUE(names.insert(b.name).second) << where << ": a second block named " << b.name;
    EXPECT_EQ(claims.count(b.name), 1U)
        << where << ": no test takes the block " << b.name << " with doc_block()";
  }
  for (const std::string& claim : claims) {
    EXPECT_EQ(names.count(claim), 1U) << "a test takes " << claim << ", which no page shows";
  }
  EXPECT_EQ(unfenced_code(), std::vector<std::string>{})
      << "indented code blocks, which no test can take: fence and name them";
}

// The anchor that a heading's text makes on GitHub: letters and digits made
// lowercase, `-` and `_` kept, each space a `-`, any other mark dropped.
std::string anchor_of(std::string_view heading) {
  std::string out;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) {
      out += static_cast<char>(std::tolower(byte));
    } else if (c == '-' || c == '_' || byte >= 0x80) {
      out += c;
    } else if (c == ' ') {
      out += '-';
    }
  }
  return out;
}

// Each link from one page to another (a target ending in .md) or within one
// (#heading) leads to a page, and to one of its headings where it names one.
TEST(docs, links_between_pages_lead_to_a_page_and_heading) {
  std::map<std::string, std::set<std::string>> anchors;
  for (const std::string& page : doc_pages()) {
    std::set<std::string>& own = anchors[page];
    for (const page_line& line : page_lines(page)) {
      const std::size_t marks = line.text.find_first_not_of('#');
      if (!line.in_code && marks > 0 && marks != npos && line.text[marks] == ' ') {
        own.insert(anchor_of(line.text.substr(marks + 1)));
      }
    }
  }
  const std::regex link(R"re(\]\(([^)#]*)(#[^)]*)?\))re");
  for (const std::string& page : doc_pages()) {
    for (const page_line& line : page_lines(page)) {
      if (line.in_code) continue;
      for (std::sregex_iterator m(line.text.begin(), line.text.end(), link), end; m != end; ++m) {
        const std::string target = (*m)[1];
        const std::string heading = (*m)[2].matched ? std::string((*m)[2]).substr(1) : "";
        if (!target.empty() && !target.ends_with(".md")) continue;
        const std::string where = page + ":" + std::to_string(line.number) + ": " + (*m)[0].str();
        const std::string to =
            target.empty()
                ? page
                : (fs::path(page).parent_path() / target).lexically_normal().generic_string();
        ASSERT_TRUE(fs::exists(repository() / to)) << where;
        if (heading.empty() || !anchors.contains(to)) continue;
        EXPECT_EQ(anchors[to].count(heading), 1U) << where << ": no such heading in " << to;
      }
    }
  }
}

// A shell command line of a page, run by /bin/sh in `dir` with the CMake and
// the compiler that the tests build with, and the generator, found on PATH as
// a user's are.
run_result run_block(const std::string& block, const fs::path& dir) {
  const char* path = std::getenv("PATH");
  const std::string tools = fs::path(BUILTIN_TREE_CMAKE).parent_path().string() + ":" +
                            fs::path(BUILTIN_TREE_GENERATOR).parent_path().string();
  run_options o;
  o.cwd = dir.string();
  return run({"/usr/bin/env", "PATH=" + tools + ":" + (path == nullptr ? "" : path),
              std::string("CXX=") + BUILTIN_TREE_CXX, "/bin/sh", "-ec", block},
             o);
}

// The README's first command, run in a copy of the repository, prints what
// the README says it prints.
TEST(docs, the_command_prints_what_the_readme_says) {
  consumer c("command");
  const fs::path copy = c.build_dir("repository");
  fs::create_directory(copy);
  for (const fs::directory_entry& e : fs::directory_iterator(repository())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("build") || name == ".git") continue;
    fs::copy(e.path(), copy / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  const run_result r = run_block(doc_block("command"), copy);
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_TRUE(r.out.ends_with("\n[] open : file does not exist\n")) << printed(r);
}

// The README's second command builds and runs every test: CI ends with it.
TEST(docs, the_test_command_is_the_one_ci_ends_with) {
  std::string block = doc_block("every-test");
  const std::string ci = read_whole(repository() / ".ci" / "run");
  EXPECT_TRUE(ci.ends_with("\n" + block)) << block;
}

// The README's project: it prints its file, and fails naming it once the
// file is gone; its header is the one that docs/cmake.md shows.
TEST(docs, the_smallest_use_prints_its_file) {
  consumer c("app");
  write_whole(c.source() / "CMakeLists.txt", doc_block("app/CMakeLists.txt"));
  write_whole(c.source() / "main.cpp", doc_block("app/main.cpp"));
  fs::create_directory_symlink(BUILTIN_TREE_SOURCE_DIR, c.source() / "builtin_tree");
  fs::create_directory(c.source() / "assets");
  write_whole(c.source() / "assets" / "hello.txt", "hello, world\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  const std::string app = (build / "app").string();
  ASSERT_NO_FATAL_FAILURE(expect_prints({app}, "hello, world\n"));

  std::string header =
      read_whole(build / "builtin_tree_embed" / "app" / "include" / "assets_tree.hpp");
  const std::regex tag("embedded_[0-9a-f]{16}");
  EXPECT_EQ(std::regex_replace(header, tag, "embedded_0123456789abcdef"),
            doc_block("header/assets_tree.hpp"));

  fs::remove(c.source() / "assets" / "hello.txt");
  const run_result rebuilt = consumer::build(build);
  ASSERT_EQ(rebuilt.exit_status, 0) << printed(rebuilt);
  const run_result r = run({app});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "open assets/hello.txt: file does not exist\n");
}

// docs/cmake.md's shared library hands its tree out through a function.
TEST(docs, a_shared_library_hands_its_tree_out) {
  consumer c("library");
  write_whole(c.source() / "CMakeLists.txt", doc_block("library/CMakeLists.txt"));
  write_whole(c.source() / "web.hpp", doc_block("library/web.hpp"));
  write_whole(c.source() / "web.cpp", doc_block("library/web.cpp"));
  write_whole(c.source() / "main.cpp", doc_block("library/main.cpp"));
  fs::create_directory_symlink(BUILTIN_TREE_SOURCE_DIR, c.source() / "builtin_tree");
  fs::create_directory(c.source() / "assets");
  write_whole(c.source() / "assets" / "hello.txt", "hello from web\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(expect_prints({(build / "app").string()}, "hello from web\n"));
}

// docs/build-systems.md's install puts the generator, the package and the
// pkg-config file into the prefix.
TEST(docs, the_install_commands_install_the_package) {
  consumer c("install");
  fs::create_directory_symlink(BUILTIN_TREE_SOURCE_DIR, c.source() / "builtin_tree");
  const fs::path prefix = c.build_dir("prefix");
  const run_result r =
      run_block(filled(doc_block("install"), "<prefix>", prefix.string()), c.source());
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  const fs::path libdir = prefix / (fs::exists(prefix / "lib64") ? "lib64" : "lib");
  for (const fs::path& installed :
       {prefix / "bin" / "builtin-tree-gen", prefix / "include" / "builtin_tree" / "tree.hpp",
        libdir / "pkgconfig" / "builtin_tree.pc",
        libdir / "cmake" / "builtin_tree" / "builtin_tree-config.cmake"}) {
    EXPECT_TRUE(fs::exists(installed)) << installed;
  }
  EXPECT_FALSE(fs::exists(c.source() / "build-builtin_tree" / "tests")) << "its tests are left out";
}

// docs/generator.md's list from find is --help's, and lays in what the walk
// of the same directory, at the root, does, byte for byte.
TEST(docs, the_file_list_from_find_lays_in_what_the_walk_does) {
  const std::string block = doc_block("files-list");
  const run_result help = run({BUILTIN_TREE_GENERATOR, "--help"});
  ASSERT_EQ(help.exit_status, 0) << printed(help);
  const std::string find = block.substr(0, block.find('\n') + 1);
  EXPECT_NE(help.out.find("\n  " + find), npos) << "--help does not show\n" << find;

  consumer c("files");
  c.make_dir("assets");
  c.write("assets/a.txt", "alpha\n");
  c.make_dir("assets/sub dir");
  c.write("assets/sub dir/b.txt", "bravo\n");
  c.write("assets/sub dir/.hidden", "dot\n");
  const run_result r = run_block(block, c.source());
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  run_options in_source;
  in_source.cwd = c.source().string();
  const run_result walked = run({BUILTIN_TREE_GENERATOR, "--variable", "assets", "--output",
                                 "walk.o", "--prefix", ".", "assets"},
                                in_source);
  ASSERT_EQ(walked.exit_status, 0) << printed(walked);
  EXPECT_EQ(read_whole(c.source() / "assets_tree.o"), read_whole(c.source() / "walk.o"));
  EXPECT_NE(read_whole(c.source() / "assets_tree.d").find("assets.list"), npos);
}

// docs/live.md's configure of README.md's project, with its guard: the
// program sees an edit without a build, and a Release build is refused.
TEST(docs, a_live_build_reads_the_directory_at_each_call) {
  consumer c("live_app");
  ASSERT_NO_FATAL_FAILURE(
      write_whole(c.source() / "CMakeLists.txt",
                  replaced(doc_block("app/CMakeLists.txt"), "add_subdirectory(builtin_tree)",
                           doc_block("live/guard") + "add_subdirectory(builtin_tree)")));
  write_whole(c.source() / "main.cpp", doc_block("app/main.cpp"));
  fs::create_directory_symlink(BUILTIN_TREE_SOURCE_DIR, c.source() / "builtin_tree");
  fs::create_directory(c.source() / "assets");
  write_whole(c.source() / "assets" / "hello.txt", "hello\n");

  const run_result configured = run_block(doc_block("live/configure"), c.source());
  ASSERT_EQ(configured.exit_status, 0) << printed(configured);
  EXPECT_NE(
      configured.out.find(filled(doc_block("live/message"), "/home/me/app", c.source().string())),
      npos)
      << printed(configured);
  const fs::path build = c.source() / "build-dev";
  const run_result built = consumer::build(build);
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  ASSERT_NO_FATAL_FAILURE(expect_prints({(build / "app").string()}, "hello\n"));
  write_whole(c.source() / "assets" / "hello.txt", "hello again, and longer\n");
  ASSERT_NO_FATAL_FAILURE(expect_prints({(build / "app").string()}, "hello again, and longer\n"));

  const run_result release =
      run_block(replaced(doc_block("live/configure"), "build-dev -DCMAKE_BUILD_TYPE=Debug",
                         "build-release -DCMAKE_BUILD_TYPE=Release"),
                c.source());
  EXPECT_NE(release.exit_status, 0) << printed(release);
  EXPECT_NE(release.err.find("BUILTIN_TREE_LIVE is for Debug builds"), npos) << printed(release);
}

// docs/platforms.md's cross build of README.md's project, with the
// generator that the tests build in place of an installed one.
TEST(docs, the_cross_build_builds_for_aarch64) {
  if (on_path("aarch64-linux-gnu-g++").empty()) {
    GTEST_SKIP() << "aarch64-linux-gnu-g++ is not installed here; ./dependencies.sh tests "
                    "installs it";
  }
  consumer c("cross");
  write_whole(c.source() / "CMakeLists.txt", doc_block("app/CMakeLists.txt"));
  write_whole(c.source() / "main.cpp", doc_block("app/main.cpp"));
  fs::create_directory_symlink(BUILTIN_TREE_SOURCE_DIR, c.source() / "builtin_tree");
  fs::create_directory(c.source() / "assets");
  write_whole(c.source() / "assets" / "hello.txt", "hello\n");
  const run_result configured = run_block(
      filled(doc_block("cross"), "/usr/local/bin/builtin-tree-gen", BUILTIN_TREE_GENERATOR),
      c.source());
  ASSERT_EQ(configured.exit_status, 0) << printed(configured);
  const run_result built = consumer::build(c.source() / "build-arm64");
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  const run_result header =
      run({BUILTIN_TREE_READELF, "-h", (c.source() / "build-arm64" / "app").string()});
  ASSERT_EQ(header.exit_status, 0) << printed(header);
  EXPECT_NE(header.out.find("AArch64"), npos) << header.out;
}

}  // namespace
