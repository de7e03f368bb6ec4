// Builds the consumer projects in consumers/ as a user would: each takes
// builtin_tree its own way (add_subdirectory, FetchContent, find_package of
// an installed prefix, or the generator from a plain Makefile), and is copied
// with the shared dump program into a fresh directory with its own data/
// tree. Checks what the built programs print, that a project keeps its C++
// standard, that the next build picks up each kind of change below data/
// without re-running CMake, that a build with nothing changed does nothing,
// that the output does not depend on the build directory, that mistakes in a
// call stop the configure, and that the docs show the projects as they are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "consumer.hpp"
#include "doc_blocks.hpp"

namespace {

using namespace builtin_tree::testing;

// `text` with every run of white space made one space: CMake wraps the lines
// of its messages where it likes.
std::string squeezed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

TEST(embed, dump_shows_the_tree_exactly_as_created) {
  consumer c("add_subdirectory", {our_sources});
  c.write("data/readme.txt", "hello, world\n");
  c.write("data/.hidden", "dot\n");
  c.write("data/empty", "");
  c.make_dir("data/sub");
  c.write("data/sub/notes.md", "# notes\n");
  c.make_dir("data/sub/empty_dir");
  c.make_dir("data/sub/deeper");
  c.write("data/sub/deeper/leaf.bin", std::string("\x00\xff\x7f", 3));
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));

  const run_result r = run({(build / "dump").string()});
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(r.out,
            "\"data/\"\n"
            "\"data/.hidden\" 4 \"dot\\x0a\"\n"
            "\"data/empty\" 0 \"\"\n"
            "\"data/readme.txt\" 13 \"hello, world\\x0a\"\n"
            "\"data/sub/\"\n"
            "\"data/sub/deeper/\"\n"
            "\"data/sub/deeper/leaf.bin\" 3 \"\\x00\\xff\\x7f\"\n"
            "\"data/sub/empty_dir/\"\n"
            "\"data/sub/notes.md\" 8 \"# notes\\x0a\"\n");
  EXPECT_EQ(r.err, "");
}

TEST(rebuild, each_change_is_picked_up_without_reconfigure) {
  consumer c("add_subdirectory", {our_sources});
  c.write("data/a.txt", "alpha\n");
  c.write("data/.dot", "dot\n");
  c.write("data/empty", "");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  c.make_dir("data/sub/deeper");
  c.write("data/sub/deeper/c.txt", "charlie\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.expect_first_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_each_rebuild(
      build,
      {{"a file changes content, keeping its size",
        [](consumer& p) { p.write("data/sub/deeper/c.txt", "CHARLIE\n"); },
        "data/sub/deeper/c.txt"},
       {"a file is added", [](consumer& p) { p.write("data/sub/added.txt", "added\n"); },
        "data/sub"},
       {"a file is removed", [](consumer& p) { p.remove("data/a.txt"); }, "data"},
       {"an empty sub-directory is added", [](consumer& p) { p.make_dir("data/new_dir"); }, "data"},
       {"a file is added to the new sub-directory",
        [](consumer& p) { p.write("data/new_dir/inner.txt", "inner\n"); }, "data/new_dir"},
       {"a sub-directory with a tree below it is removed",
        [](consumer& p) { p.remove("data/sub"); }, "data"}}));
}

// The depfile names paths it cannot spell through symbolic links, and spells
// a space with an escape; rebuilds must stay right and lazy through both.
TEST(rebuild, names_a_depfile_cannot_spell_are_tracked_too) {
  const std::string odd_dir = "data/dir $:#\\ \"\n";
  consumer c("add_subdirectory", {our_sources});
  c.write("data/plain.txt", "plain\n");
  c.write("data/new\nline", "nl");
  c.write("data/dollar$", "dollar");
  c.write("data/colon:", "colon");
  c.write("data/hash#", "hash");
  c.write("data/back\\slash", "backslash");
  c.write("data/a space", "space");
  c.write("data/quote\"d", "quote");
  c.write("data/percent%", "percent");
  c.make_dir(odd_dir);
  c.write(odd_dir + "/inner.txt", "inner\n");
  c.make_dir(odd_dir + "/deeper");
  c.write(odd_dir + "/deeper/leaf", "leaf");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.expect_first_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_each_rebuild(
      build,
      {{"a file with a newline in its name changes, keeping its size",
        [](consumer& p) { p.write("data/new\nline", "NL"); }, "data/new\nline"},
       {"a file with a space in its name changes, keeping its size",
        [](consumer& p) { p.write("data/a space", "SPACE"); }, "data/a space"},
       {"a file below the odd directory changes, keeping its size",
        [&](consumer& p) { p.write(odd_dir + "/deeper/leaf", "LEAF"); }, odd_dir + "/deeper/leaf"},
       {"a file is added to the odd directory",
        [&](consumer& p) { p.write(odd_dir + "/added#", "added"); }, odd_dir},
       {"a file with a backslash in its name is removed",
        [](consumer& p) { p.remove("data/back\\slash"); }, "data"},
       {"a directory below the odd directory is removed",
        [&](consumer& p) { p.remove(odd_dir + "/deeper"); }, odd_dir}}));
}

TEST(build, output_is_byte_identical_in_two_build_directories) {
  consumer c("add_subdirectory", {our_sources});
  c.write("data/a.txt", "alpha\n");
  c.write("data/odd $:#\n", "odd");
  c.make_dir("data/sub");
  c.write("data/sub/bytes.bin", std::string("\x00\x01\xfe\xff", 4));
  c.make_dir("data/sub/empty_dir");
  const fs::path first = c.build_dir("build-1");
  const fs::path second = c.build_dir("build-2");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(first));
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(second));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(first));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(second));

  const std::string source_1 = read_whole(consumer::generated(first));
  const std::string source_2 = read_whole(consumer::generated(second));
  EXPECT_FALSE(source_1.empty());
  EXPECT_EQ(source_1, source_2);
  const std::string program_1 = read_whole(first / "dump");
  const std::string program_2 = read_whole(second / "dump");
  EXPECT_FALSE(program_1.empty());
  // Compared whole rather than printed: a binary diff is no help.
  EXPECT_TRUE(program_1 == program_2)
      << "dump differs: " << program_1.size() << " and " << program_2.size() << " bytes";
}

// CMake's other generator for the same project: Make reads the depfile
// through CMake, which spells names its own way.
TEST(rebuild, unix_makefiles_pick_up_each_change_without_reconfigure) {
  const std::string odd_file = "data/odd $: name";
  const std::string odd_dir = "data/dir $: x";
  consumer c("add_subdirectory", {our_sources}, generator::makefiles);
  c.write("data/a.txt", "alpha\n");
  c.write(odd_file, "odd\n");
  c.make_dir(odd_dir);
  c.write(odd_dir + "/inner", "inner\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.expect_first_build(build));
  // CMake's Makefiles before 4.0 keep every path a depfile ever named among
  // a custom command's dependencies: the generator names them through links
  // that it keeps, so that after a removal too the next build does nothing.
  ASSERT_NO_FATAL_FAILURE(c.expect_each_rebuild(
      build,
      {{"a file changes content, keeping its size",
        [](consumer& p) { p.write("data/a.txt", "ALPHA\n"); }, "data/a.txt"},
       {"a file with '$', ':' and a space in its name changes, keeping its size",
        [&](consumer& p) { p.write(odd_file, "ODD\n"); }, odd_file},
       {"a file is added to a directory with such a name",
        [&](consumer& p) { p.write(odd_dir + "/added", "added\n"); }, odd_dir},
       {"a file is removed", [](consumer& p) { p.remove("data/a.txt"); }, "data"},
       {"the file with the odd name is removed", [&](consumer& p) { p.remove(odd_file); }, "data"},
       {"a file is added again, after the removals",
        [](consumer& p) { p.write("data/again.txt", "again\n"); }, "data"}}));
}

// The corners of a project: the tree laid in from another directory than
// the program's, through an alias, with DIRECTORY spelled "./data/", into a
// build directory whose path holds bytes that build tools treat specially;
// with each generator, and with a tree of one step and of several.
class corners : public ::testing::TestWithParam<build_way> {};

TEST_P(corners, build_dump_and_pick_up_changes) {
  consumer c("corners", {our_sources}, GetParam().g);
  c.write_numbered(GetParam().files);
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  // CMake 3.25 itself fails in a build directory with an unclosed "[": a
  // generated source stops its Makefiles, and chained custom commands its
  // generate step. Hence the bracket is closed. Ninja reads a path with a
  // quote or "&" in a compiler's depfile as two, so that under Ninja a
  // source that includes the tree's header would be compiled anew in every
  // build: its build directory holds neither.
  const bool ninja = GetParam().g == generator::ninja;
  const fs::path build = c.build_dir(ninja ? "build (copy) ![1]~" : "build (copy) !&'[1]~");
  ASSERT_NO_FATAL_FAILURE(c.expect_first_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_each_rebuild(
      build, {{"a file changes", [](consumer& p) { p.write("data/sub/b.txt", "BRAVO\n"); },
               "data/sub/b.txt"},
              {"a file is added", [](consumer& p) { p.write("data/sub/added", "added\n"); },
               "data/sub"}}));
  {
    SCOPED_TRACE("the tree takes digests");
    ASSERT_NO_FATAL_FAILURE(c.take_digests("trees/CMakeLists.txt"));
    ASSERT_NO_FATAL_FAILURE(c.build_and_expect_dump(build));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  }
}

INSTANTIATE_TEST_SUITE_P(each, corners, ::testing::ValuesIn(build_ways(3, 300)), by_name());

// A site's output and a farm of links laid in together under one prefix,
// without what EXCLUDE leaves out (an editor's lock among it, a link to
// nothing), through the real CMake and build tool: a change to what is left
// out runs nothing, a file left out added or removed runs the step but
// links nothing under Ninja, and a change of what a link leads to, or of
// the link, is laid in.
class selection : public ::testing::TestWithParam<build_way> {};

TEST_P(selection, lays_in_what_it_chooses_and_rebuilds_only_for_that) {
  consumer c("selection", {our_sources}, GetParam().g);
  const fs::path src = c.source();
  for (const char* dir : {"site", "site/dist", "site/dist/.git", "site/dist/img",
                          "site/dist/secret", "site/dist/many", "shared", "fonts"}) {
    fs::create_directory(src / dir);
  }
  const std::vector<std::pair<std::string, std::string>> files{
      {"site/dist/index.html", "page"},
      {"site/dist/app.js", "app"},
      {"site/dist/app.js.map", "map"},
      {"site/dist/.git/HEAD", "ref"},
      {"site/dist/img/logo.svg", "svg"},
      {"site/dist/img/.DS_Store", "finder"},
      {"site/dist/secret/key.pem", "key"},
      {"site/dist/secret/readme.txt", "readme"},
      {"fonts/a.woff", "font"},
      {"robots.txt", "robots"},
      {"other.txt", "other"}};
  for (const auto& [path, bytes] : files) ASSERT_NO_FATAL_FAILURE(write_whole(src / path, bytes));
  for (int i = 0; i < GetParam().files; ++i) {
    ASSERT_NO_FATAL_FAILURE(write_whole(src / ("site/dist/many/f" + std::to_string(i)), "f"));
  }
  fs::create_symlink("someone@host.1234:1", src / "site/dist/.#index.html");
  fs::create_symlink("../fonts", src / "shared/fonts");
  fs::create_symlink("../robots.txt", src / "shared/robots.txt");
  const auto expected = [&](const std::string& robots) {
    std::string out =
        "\"data/\"\n"
        "\"data/app.js\" 3 \"app\"\n"
        "\"data/fonts/\"\n"
        "\"data/fonts/a.woff\" 4 \"font\"\n"
        "\"data/img/\"\n"
        "\"data/img/logo.svg\" 3 \"svg\"\n"
        "\"data/index.html\" 4 \"page\"\n"
        "\"data/many/\"\n";
    std::vector<std::string> many;
    many.reserve(static_cast<std::size_t>(GetParam().files));
    // Appended rather than "f" + ..., which g++ 12 takes for an overlapping copy.
    for (int i = 0; i < GetParam().files; ++i)
      many.push_back(std::string("f").append(std::to_string(i)));
    std::sort(many.begin(), many.end());
    for (const std::string& name : many) out += "\"data/many/" + name + "\" 1 \"f\"\n";
    out += "\"data/robots.txt\" " + std::to_string(robots.size()) + " \"" + robots + "\"\n";
    out +=
        "\"data/secret/\"\n"
        "\"data/secret/readme.txt\" 6 \"readme\"\n";
    return out;
  };
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  const std::string dump = (build / "dump").string();
  ASSERT_NO_FATAL_FAILURE(expect_prints({dump}, expected("robots")));
  ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  const fs::path object = consumer::generated(build);
  // The build after a change shows `robots` as the tree's robots.txt, and
  // leaves nothing to do.
  const auto expect_rebuild = [&](const std::string& robots) {
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    ASSERT_NO_FATAL_FAILURE(expect_prints({dump}, expected(robots)));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  };
  {
    SCOPED_TRACE("a file left out changes");
    ASSERT_NO_FATAL_FAILURE(write_whole(src / "site/dist/app.js.map", "another map"));
    ASSERT_NO_FATAL_FAILURE(make_newer(src / "site/dist/app.js.map", object));
    ASSERT_NO_FATAL_FAILURE(write_whole(src / "site/dist/.git/HEAD", "another ref"));
    ASSERT_NO_FATAL_FAILURE(make_newer(src / "site/dist/.git/HEAD", object));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  }
  {
    SCOPED_TRACE("a file left out is added, and one removed");
    const std::string before = read_whole(object);
    ASSERT_NO_FATAL_FAILURE(write_whole(src / "site/dist/img/logo.svg.map", "map"));
    fs::remove(src / "site/dist/secret/key.pem");
    ASSERT_NO_FATAL_FAILURE(make_newer(src / "site/dist/img", object));
    ASSERT_NO_FATAL_FAILURE(make_newer(src / "site/dist/secret", object));
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    if (GetParam().g == generator::ninja) {
      EXPECT_EQ(r.out.find("Linking"), npos) << printed(r);
    }
    EXPECT_EQ(read_whole(object), before);
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  }
  {
    SCOPED_TRACE("what a link leads to changes");
    ASSERT_NO_FATAL_FAILURE(write_whole(src / "robots.txt", "robots, changed"));
    ASSERT_NO_FATAL_FAILURE(make_newer(src / "robots.txt", object));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild("robots, changed"));
  }
  {
    SCOPED_TRACE("a link leads elsewhere");
    fs::create_symlink("../other.txt", src / "shared/robots.txt.new");
    fs::rename(src / "shared/robots.txt.new", src / "shared/robots.txt");
    ASSERT_NO_FATAL_FAILURE(make_newer(src / "shared", object));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild("other"));
  }
}

INSTANTIATE_TEST_SUITE_P(each, selection, ::testing::ValuesIn(build_ways(0, 300)), by_name());

// Files that EXCLUDE leaves out do not count towards the 256 of one step.
TEST(embed, counts_no_file_left_out_towards_one_step) {
  consumer c("mistakes", {our_sources, "-DCALLS=dump DIRECTORY data VARIABLE data EXCLUDE *.map"});
  c.write("data/file.txt", "file\n");
  for (int i = 0; i < 300; ++i) {
    ASSERT_NO_FATAL_FAILURE(write_whole(c.source() / ("data/f" + std::to_string(i) + ".map"), "m"));
  }
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure(build));
  // The project's other targets are there to be misused.
  const run_result r = run({BUILTIN_TREE_CMAKE, "--build", build.string(), "--target", "dump"});
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(r.out.find("Walking"), npos) << printed(r);
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
}

TEST(build_directory, with_an_unclosed_bracket_stops_the_configure) {
  consumer c("corners", {our_sources});
  c.write("data/a.txt", "alpha\n");
  const fs::path build = c.build_dir("build [1");
  const run_result r = c.try_configure(build);
  EXPECT_NE(r.exit_status, 0) << printed(r);
  EXPECT_NE(
      squeezed(r.err).find(squeezed("builtin_tree_embed: the build directory " + build.string() +
                                    "/trees has a \"[\" that no \"]\" "
                                    "closes, which CMake cannot build a custom command in")),
      npos)
      << printed(r);
}

// A build directory whose path CMake cannot write into its build files as
// it is, at the top or below it, stops the configure naming what it holds:
// the build would otherwise break, or lay in what it should not.
TEST(build_directory, that_cmake_cannot_spell_stops_the_configure) {
  struct unspelled {
    generator g;
    std::string build;
    std::string trees;        // the binary directory of corners' trees/
    std::string held;         // @BUILD@ for the top build directory
    bool own_target = false;  // trees/ lays the tree into a program of its own
  };
  for (const unspelled& c : std::vector<unspelled>{
           {generator::ninja, "build#1", "trees", "\"#\""},
           {generator::ninja, "build<1", "trees", "\"<\""},
           {generator::makefiles, "build>1", "trees", "\">\""},
           {generator::ninja, "build$(x)", "trees", "\"$(\""},
           {generator::makefiles, "build", "tr$(x)ees", "\"$(\""},
           {generator::ninja_multi_config, "build", "tr#ees", "\"#\""},
           {generator::ninja, "build", "tr\nees", "a newline"},
           {generator::ninja, "build$1", "tr$ees", "\"$\" below the top build directory @BUILD@",
            true},
       }) {
    SCOPED_TRACE(c.build + "/" + c.trees);
    consumer con("corners", {our_sources}, c.g);
    con.write("data/a.txt", "alpha\n");
    ASSERT_NO_FATAL_FAILURE(con.edit("CMakeLists.txt", "add_subdirectory(trees)",
                                     "add_subdirectory(trees [==[" + c.trees + "]==])"));
    if (c.own_target) {
      ASSERT_NO_FATAL_FAILURE(write_whole(con.source() / "trees/CMakeLists.txt",
                                          "add_executable(trees_dump ../main.cpp)\n"
                                          "builtin_tree_embed(trees_dump BASE .. DIRECTORY data "
                                          "VARIABLE data)\n"));
    }
    const fs::path build = con.build_dir(c.build);
    const run_result r = con.try_configure(build);
    EXPECT_NE(r.exit_status, 0) << printed(r);
    EXPECT_NE(squeezed(r.err).find(squeezed(
                  "builtin_tree_embed: the build directory " + (build / c.trees).string() +
                  " holds " + replaced(c.held, "@BUILD@", build.string()) +
                  ", which CMake cannot write into the build files as it is: choose another "
                  "build directory")),
              npos)
        << printed(r);
  }
}

// Three trees in one program, the same directory in two programs, and a
// directory that the build makes before laying it in.
TEST(embed, several_trees_in_one_program_and_one_directory_in_two) {
  consumer c("several_trees", {our_sources});
  c.write("data/a.txt", "alpha\n");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  c.make_dir("assets");
  c.write("assets/logo.svg", "<svg/>\n");
  c.write("seed.txt", "seed\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));

  const std::string trees = (build / "trees").string();
  const auto made = [](std::string_view seed) {
    return escaped("made/") + "\n" + escaped("made/sub/") + "\n" + escaped("made/sub/seed.txt") +
           " " + std::to_string(seed.size()) + " " + escaped(seed) + "\n";
  };
  // Each program shows its trees, and a build again does nothing.
  const auto expect_trees = [&](std::string_view seed) {
    ASSERT_NO_FATAL_FAILURE(expect_prints({trees, "data"}, c.expected_dump("data")));
    ASSERT_NO_FATAL_FAILURE(expect_prints({trees, "assets"}, c.expected_dump("assets")));
    ASSERT_NO_FATAL_FAILURE(expect_prints({trees, "made"}, made(seed)));
    ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  };
  ASSERT_NO_FATAL_FAILURE(expect_trees("seed\n"));

  {
    SCOPED_TRACE("a file below data/ changes, keeping its size: both programs show it");
    c.write("data/sub/b.txt", "BRAVO\n");
    ASSERT_NO_FATAL_FAILURE(c.make_newer_than(
        "data/sub/b.txt",
        {consumer::generated(build, "dump", "data"), consumer::generated(build, "trees", "data")}));
    ASSERT_NO_FATAL_FAILURE(c.rebuild(build));
    ASSERT_NO_FATAL_FAILURE(expect_trees("seed\n"));
  }
  {
    SCOPED_TRACE("a file is added to assets/");
    c.write("assets/added.txt", "added\n");
    ASSERT_NO_FATAL_FAILURE(
        c.make_newer_than("assets", {consumer::generated(build, "trees", "assets")}));
    ASSERT_NO_FATAL_FAILURE(c.rebuild(build));
    ASSERT_NO_FATAL_FAILURE(expect_trees("seed\n"));
  }
  {
    SCOPED_TRACE("what made/ is made from changes: it is made and laid in again");
    c.write("seed.txt", "SEED\n");
    ASSERT_NO_FATAL_FAILURE(c.make_newer_than("seed.txt", {build / "made.stamp"}));
    ASSERT_NO_FATAL_FAILURE(c.rebuild(build));
    ASSERT_NO_FATAL_FAILURE(expect_trees("SEED\n"));
  }
}

// A tree of several shards: a file changed reads again its shard alone, and
// a file added the one shard that it joins.
TEST(rebuild, reads_again_only_the_shard_that_changed) {
  consumer c("add_subdirectory", {our_sources});
  c.write_numbered(600);
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  const auto shards_read = [](const std::string& out) {
    std::size_t n = 0;
    for (std::size_t at = out.find("Reading part"); at != npos;
         at = out.find("Reading part", at + 1))
      ++n;
    return n;
  };
  for (const char* change : {"changed", "added"}) {
    SCOPED_TRACE(change);
    const std::string path = std::string(change) == "changed" ? "data/f300" : "data/new";
    c.write(path, "NEW");
    ASSERT_NO_FATAL_FAILURE(c.make_seen(path, build));
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_EQ(shards_read(r.out), 1U) << r.out;
    ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  }
}

// Under Ninja the program's own sources compile while its tree is laid in:
// its object builds without a step of the tree, by one step or by steps.
TEST(build, the_programs_sources_wait_for_no_step_of_its_tree) {
  for (const int files : {3, 600}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    consumer c("add_subdirectory", {our_sources});
    c.write_numbered(files);
    const fs::path build = c.build_dir("build");
    ASSERT_NO_FATAL_FAILURE(c.configure(build));
    const run_result r = run({BUILTIN_TREE_CMAKE, "--build", build.string(), "--target",
                              "CMakeFiles/dump.dir/main.cpp.o"});
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_EQ(r.out.find("Laying data into dump"), npos) << r.out;
    EXPECT_EQ(r.out.find("Looking at data"), npos) << r.out;
    const run_result linked = consumer::build(build);
    ASSERT_EQ(linked.exit_status, 0) << printed(linked);
    EXPECT_NE(linked.out.find("Laying data into dump"), npos) << linked.out;
    ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  }
}

// A file rewritten so that its time does not show it, as copies that keep
// times make it, replaced by another or written in place, is picked up with
// each generator, by one step and by steps: the look at every build tells
// it by its size, times and identity, which it recorded when the step read
// it, and a build after it still does nothing but look.
class replaced_file : public ::testing::TestWithParam<build_way> {};

TEST_P(replaced_file, with_an_older_time_is_picked_up) {
  consumer c("add_subdirectory", {our_sources}, GetParam().g);
  c.write_numbered(GetParam().files);
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  for (const char* round : {"once", "again"}) {
    for (const unseen_rewrite& rewrite : unseen_rewrites()) {
      SCOPED_TRACE(rewrite.label + ", " + round);
      ASSERT_NO_FATAL_FAILURE(rewrite.make(c, "data/f1"));
      ASSERT_NO_FATAL_FAILURE(c.expect_rebuild(build));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(each, replaced_file, ::testing::ValuesIn(build_ways(10, 600)), by_name());

// Random edits of the kinds a user, an editor and a copy tool make, each
// followed by a build whose dump must show the directory as the test made
// it: files written, grown, cut short, replaced by one with an older time,
// written in place with an older time or with their size and time kept,
// renamed, removed and added, copied, written with another file's bytes
// (so that copies are edited too), directories made, renamed and removed, under
// names that build tools read otherwise. The model is the test's own record
// of what it did, never the tree. The same seed makes the same edits. Make
// builds more slowly than Ninja, and makes fewer edits.
class random_edits : public ::testing::TestWithParam<build_way> {};

TEST_P(random_edits, each_build_shows_the_directory_as_it_is) {
  consumer c("add_subdirectory", {our_sources}, GetParam().g);
  c.write_numbered(GetParam().files);
  const int edits = GetParam().g == generator::makefiles ? 15 : 40;
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  std::mt19937 random(20261221U + static_cast<unsigned>(GetParam().files));
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::vector<std::string> names{
      "plain",  "sp ace", "dollar$",           "colon:",    "hash#",    "[br", "back\\slash",
      "quote'", "amp&",   "\xc3\xa9t\xc3\xa9", "new\nline", "trailing "};
  // The files and the directories below data/, as the model has them.
  const auto paths = [&](bool directories) {
    std::vector<std::string> out;
    for (const auto& [path_elements, content] : c.tree()) {
      if (path_elements.front() != "data" || path_elements.size() < 2 ||
          content.has_value() == directories) {
        continue;
      }
      std::string path;
      for (const std::string& e : path_elements) path += (path.empty() ? "" : "/") + e;
      out.push_back(std::move(path));
    }
    return out;
  };
  const auto new_name = [&](const std::string& dir) {
    for (int i = 0;; ++i) {
      std::string path = dir + "/" + names[pick(names.size())] + std::to_string(i);
      if (!fs::exists(c.source() / path)) return path;
    }
  };
  const auto bytes = [&] {
    std::string out(pick(3) == 0 ? pick(70000) : pick(40), '\0');
    for (char& b : out) b = static_cast<char>(pick(256));
    return out;
  };
  for (int edit = 0; edit < edits; ++edit) {
    const std::vector<std::string> files = paths(false);
    std::vector<std::string> dirs = paths(true);
    dirs.emplace_back("data");
    const std::string file = files.empty() ? "" : files[pick(files.size())];
    const std::string dir = dirs[pick(dirs.size())];
    std::string what;
    switch (files.empty() ? 0 : pick(13)) {
      case 0:
        what = "add " + new_name(dir);
        c.write(what.substr(4), bytes());
        break;
      case 1:
        what = "write " + file;
        c.write(file, bytes());
        break;
      case 2: {
        what = "append to " + file;
        const std::string old = read_whole(c.source() / file);
        c.write(file, old + bytes());
        break;
      }
      case 3: {
        what = "cut short " + file;
        const std::string old = read_whole(c.source() / file);
        c.write(file, old.substr(0, old.size() / 2));
        break;
      }
      case 4:
        what = "replace with an older one " + file;
        ASSERT_NO_FATAL_FAILURE(c.replace_with_older(file, bytes()));
        break;
      case 5:
        what = "rename " + file;
        c.move(file, new_name(dir));
        break;
      case 6:
        what = "remove " + file;
        c.remove(file);
        break;
      case 7:
        what = "make a directory with a file in " + dir;
        {
          const std::string made = new_name(dir);
          c.make_dir(made);
          c.write(made + "/inside", bytes());
        }
        break;
      case 8:
        what = "write in place with an older time " + file;
        ASSERT_NO_FATAL_FAILURE(c.rewrite_in_place(file, bytes(), long_ago));
        break;
      case 9: {
        what = "write in place, its size and time kept, " + file;
        std::string same_size = bytes();
        same_size.resize(c.tree().at(elements(file))->size(), 'x');
        ASSERT_NO_FATAL_FAILURE(c.rewrite_in_place(file, same_size, std::nullopt));
        break;
      }
      case 10: {
        // A copy, whose bytes the tree holds already: one of them edited
        // later changes that file alone.
        const std::string copy = new_name(dir);
        what.append("copy ").append(file).append(" to ").append(copy);
        c.write(copy, *c.tree().at(elements(file)));
        break;
      }
      case 11: {
        const std::string& other = files[pick(files.size())];
        what.append("write ").append(file).append(" with the bytes of ").append(other);
        const std::string bytes_of_other = *c.tree().at(elements(other));
        c.write(file, bytes_of_other);
        break;
      }
      default:
        if (dir == "data") {
          what = "add to data";
          c.write(new_name("data"), bytes());
        } else if (pick(2) == 0) {
          what = "rename the directory " + dir;
          c.move(dir, new_name("data"));
        } else {
          what = "remove the directory " + dir;
          c.remove(dir);
        }
        break;
    }
    SCOPED_TRACE("edit " + std::to_string(edit) + ": " + escaped(what));
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  }
  ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
}

INSTANTIATE_TEST_SUITE_P(each, random_edits, ::testing::ValuesIn(build_ways(5, 300)), by_name());

// Whether a tree is laid in by steps holds for any names: those that CMake
// would read as more or fewer items of a list count once each.
TEST(embed, names_that_break_lists_count_once_each) {
  consumer c("add_subdirectory", {our_sources});
  c.write_numbered(300);
  for (const char* name : {"data/a[", "data/b\\", "data/c\\", "data/[d"}) c.write(name, name);
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure(build));
  const run_result r = consumer::build(build);
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_NE(r.out.find("Walking data for dump's tree data"), npos) << r.out;
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
}

// A tree's symbol lies in a namespace of its own, which its header brings in:
// a program that declares the variable by hand fails to link, naming it,
// and a tree named after a function of the C library does not take its
// place in the program, where it would be called.
TEST(embed, a_tree_takes_the_place_of_no_other_symbol) {
  struct program {
    const char* label;
    const char* source;  // after <builtin_tree/tree.hpp> and <cstdio>
    const char* variable;
    const char* message;
  };
  for (const program& p :
       {program{"declared by hand",
                "extern const builtin_tree::tree data;\n"
                "int main() { return data.read_dir(\".\").err ? 1 : std::puts(\"read\"); }\n",
                "data", "undefined reference to `data'"},
        program{"named after a C function",
                "#include \"puts_tree.hpp\"\nint main() { return std::puts(\"called\"); }\n",
                "puts", "puts"}}) {
    SCOPED_TRACE(p.label);
    consumer c("add_subdirectory", {our_sources});
    c.write("data/a.txt", "alpha\n");
    c.write("main.cpp",
            std::string("#include <builtin_tree/tree.hpp>\n#include <cstdio>\n") + p.source);
    ASSERT_NO_FATAL_FAILURE(
        c.edit("CMakeLists.txt", "VARIABLE data", std::string("VARIABLE ") + p.variable));
    const fs::path build = c.build_dir("build");
    ASSERT_NO_FATAL_FAILURE(c.configure(build));
    const run_result r = consumer::build(build);
    EXPECT_NE(r.exit_status, 0) << printed(r);
    EXPECT_NE(r.out.find(p.message), npos) << printed(r);
    EXPECT_FALSE(fs::exists(build / "dump"));
  }
}

// The version of the CMake that builds the consumers, as major * 100 + minor.
int cmake_version() {
  const run_result r = run({BUILTIN_TREE_CMAKE, "--version"});
  const std::string prefix = "cmake version ";
  if (r.exit_status != 0 || !r.out.starts_with(prefix)) return 0;
  const std::string version = r.out.substr(prefix.size());
  const std::size_t dot = version.find('.');
  return std::stoi(version.substr(0, dot)) * 100 + std::stoi(version.substr(dot + 1));
}

// How many trees a build's output says it laid in.
std::size_t laid_in(const std::string& out) {
  std::size_t n = 0;
  for (std::size_t at = out.find("Laying "); at != npos; at = out.find("Laying ", at + 1)) ++n;
  return n;
}

// With a multi-config generator each configuration has its own tree, made
// for its own options: switching between them lays nothing in again, and a
// change reaches each configuration that is built after it. Only Release is
// built with control-flow protection, and only its tree carries it.
class multi_config : public ::testing::TestWithParam<build_way> {};

TEST_P(multi_config, each_configuration_has_its_own_tree) {
  consumer c("multi_config", {our_sources}, GetParam().g);
  c.write_numbered(GetParam().files);
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure(build));
  const auto object = [&](const std::string& config) {
    return build / "builtin_tree_embed" / "dump" / config / "data.o";
  };
  const auto dump_of = [&](const std::string& config) {
    ASSERT_NO_FATAL_FAILURE(expect_prints({(build / config / "dump").string()}, c.expected_dump()));
  };
  for (const auto& [config, laid] : std::vector<std::pair<std::string, std::size_t>>{
           {"Release", 1}, {"Release", 0}, {"Debug", 1}, {"Release", 0}, {"Debug", 0}}) {
    SCOPED_TRACE(config);
    const run_result r = consumer::build(build, config);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_EQ(laid_in(r.out), laid) << r.out;
    ASSERT_NO_FATAL_FAILURE(dump_of(config));
  }
  for (const auto& [config, protection] :
       std::vector<std::pair<std::string, bool>>{{"Release", true}, {"Debug", false}}) {
    const run_result notes = run({BUILTIN_TREE_READELF, "--notes", object(config).string()});
    ASSERT_EQ(notes.exit_status, 0) << printed(notes);
    EXPECT_EQ(notes.out.find("x86 feature: IBT, SHSTK") != npos, protection) << notes.out;
  }
  c.write("data/f1", "changed");
  for (const std::string config : {"Debug", "Release"}) {
    SCOPED_TRACE("changed, " + config);
    ASSERT_NO_FATAL_FAILURE(make_newer(c.source() / "data/f1", object(config)));
    const run_result r = consumer::build(build, config);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_EQ(laid_in(r.out), 1U) << r.out;
    ASSERT_NO_FATAL_FAILURE(dump_of(config));
  }
  // Each configuration's look marks its own tree.
  for (const unseen_rewrite& rewrite : unseen_rewrites()) {
    ASSERT_NO_FATAL_FAILURE(rewrite.make(c, "data/f1"));
    for (const std::string config : {"Release", "Debug"}) {
      SCOPED_TRACE(rewrite.label + ", " + config);
      for (const std::size_t laid : {1U, 0U}) {
        const run_result r = consumer::build(build, config);
        ASSERT_EQ(r.exit_status, 0) << printed(r);
        EXPECT_EQ(laid_in(r.out), laid) << r.out;
      }
      ASSERT_NO_FATAL_FAILURE(dump_of(config));
    }
  }
}

// Cross configurations, where one configuration's build file builds the
// others' targets too: each target still takes its own configuration's
// tree. CMake before 3.29 crashes generating such a build, and the configure
// says so instead.
TEST(multi_config, cross_configurations_take_each_its_own_tree) {
  consumer c("multi_config",
             {our_sources, "-DCMAKE_CROSS_CONFIGS=all", "-DCMAKE_DEFAULT_CONFIGS=all"},
             generator::ninja_multi_config);
  c.write("data/a.txt", "alpha\n");
  const fs::path build = c.build_dir("build");
  const run_result configured = c.try_configure(build);
  if (cmake_version() < 329) {
    EXPECT_NE(configured.exit_status, 0) << printed(configured);
    EXPECT_NE(squeezed(configured.err).find("builtin_tree_embed: with CMAKE_CROSS_CONFIGS, CMake "),
              npos)
        << printed(configured);
    return;
  }
  ASSERT_EQ(configured.exit_status, 0) << printed(configured);
  const run_result r = consumer::build(build);
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(laid_in(r.out), 2U) << r.out;
  const run_result notes = run({BUILTIN_TREE_READELF, "--notes",
                                (build / "builtin_tree_embed/dump/Release/data.o").string()});
  EXPECT_NE(notes.out.find("x86 feature: IBT, SHSTK"), npos) << notes.out;
  for (const char* config : {"Debug", "Release"}) {
    ASSERT_NO_FATAL_FAILURE(expect_prints({(build / config / "dump").string()}, c.expected_dump()));
  }
  const run_result again = consumer::build(build);
  EXPECT_EQ(laid_in(again.out), 0U) << again.out;
}

INSTANTIATE_TEST_SUITE_P(each, multi_config,
                         ::testing::Values(build_way{"one_step", generator::ninja_multi_config, 3},
                                           build_way{"by_steps", generator::ninja_multi_config,
                                                     300}),
                         by_name());

// Only the generator reads the tree, once: a file swapped afterwards for a
// link to a file outside the tree, or for a FIFO, changes nothing that was
// built, and the next build refuses it by name without blocking.
TEST(rebuild, file_swapped_after_the_build_changes_nothing_and_is_refused) {
  consumer c("add_subdirectory", {our_sources});
  c.write("data/a.txt", "alpha\n");
  c.write("outside.txt", "not part of the tree\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  const std::string built = c.expected_dump();
  const fs::path swapped = c.source() / "data/a.txt";
  struct replacement {
    const char* label;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<replacement> replacements{
      {"a symbolic link to a file outside the tree",
       [&] { fs::create_symlink(c.source() / "outside.txt", swapped); },
       "is a symbolic link, which cannot be embedded"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(swapped.c_str(), 0644), 0); },
       "is a FIFO, which cannot be embedded"}};
  for (const replacement& w : replacements) {
    SCOPED_TRACE(w.label);
    fs::remove(swapped);
    w.make();
    ASSERT_NO_FATAL_FAILURE(expect_prints({(build / "dump").string()}, built));
    // After a refusal there is no object, and the build runs the generator.
    if (fs::exists(consumer::generated(build))) {
      ASSERT_NO_FATAL_FAILURE(c.make_seen("data", build));
    }
    const run_result r = consumer::build(build);
    EXPECT_NE(r.exit_status, 0) << printed(r);
    EXPECT_NE(r.out.find("builtin-tree-gen: " + swapped.string() + ": " + w.reason), npos)
        << printed(r);
    ASSERT_NO_FATAL_FAILURE(expect_prints({(build / "dump").string()}, built));
  }
}

// A compiler cache as the compiler's launcher: a file changed to the same
// size gives the new bytes, in the same build directory and in a fresh one,
// while the rest of the program still comes from the cache.
struct cache_way {
  std::string name;
  std::string launcher;
  // "@DIR@": the cache's directory; "@PORT@": a port of this test's own.
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> stats;  // prints the cache's figures
  std::string hits;                // the figure of cache hits, then its number
};

void PrintTo(const cache_way& w, std::ostream* out) { *out << w.name; }

class compiler_cache : public ::testing::TestWithParam<cache_way> {};

// The number after `label` in `stats`; -1 when it is not there.
long figure(const std::string& stats, const std::string& label) {
  std::size_t at = stats.find(label);
  if (at == npos) return -1;
  at = stats.find_first_of("0123456789", at + label.size());
  return at == npos ? -1 : std::stol(stats.substr(at));
}

TEST_P(compiler_cache, serves_the_new_bytes_and_still_caches_the_rest) {
  const cache_way& w = GetParam();
  if (!found(w.launcher)) {
    GTEST_SKIP() << w.name
                 << " is not installed here; ./dependencies.sh tests installs what this needs";
  }
  consumer c("add_subdirectory", {our_sources, "-DCMAKE_CXX_COMPILER_LAUNCHER=" + w.launcher});
  for (const auto& [name, value] : w.environment) {
    const std::string port = std::to_string(20000 + ::getpid() % 20000);
    const std::string set =
        replaced(replaced(value, "@DIR@", c.build_dir("cache").string()), "@PORT@", port);
    ::setenv(name.c_str(), set.c_str(), 1);
  }
  // The server started before the build: the build's parallel compiles
  // would each start one, and on a loaded machine give up waiting for it.
  // It is given two minutes to start, not sccache's ten seconds, which a
  // loaded machine overruns; sccache reads that from its configuration file
  // alone.
  if (w.name == "sccache") {
    const fs::path configuration = c.build_dir("sccache.toml");
    ASSERT_NO_FATAL_FAILURE(write_whole(configuration, "server_startup_timeout_ms = 120000\n"));
    ::setenv("SCCACHE_CONF", configuration.c_str(), 1);
    const run_result started = run({w.launcher, "--start-server"});
    ASSERT_EQ(started.exit_status, 0) << printed(started);
  }
  c.write("data/a.txt", "alpha\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_each_rebuild(
      build,
      {{"a file changes", [](consumer& p) { p.write("data/a.txt", "ALPHA\n"); }, "data/a.txt"}}));
  const fs::path fresh = c.build_dir("fresh");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(fresh));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(fresh));
  const run_result stats = run(w.stats);
  EXPECT_GT(figure(stats.out, w.hits), 0) << printed(stats);
  if (w.name == "sccache") static_cast<void>(run({w.launcher, "--stop-server"}));
}

INSTANTIATE_TEST_SUITE_P(
    launcher, compiler_cache,
    ::testing::Values(cache_way{"ccache",
                                BUILTIN_TREE_CCACHE,
                                {{"CCACHE_DIR", "@DIR@"}},
                                {BUILTIN_TREE_CCACHE, "--print-stats"},
                                "direct_cache_hit"},
                      // A port of its own, away from any server of the user's, and a server
                      // that ends soon should the test end before it stops it.
                      cache_way{"sccache",
                                BUILTIN_TREE_SCCACHE,
                                {{"SCCACHE_DIR", "@DIR@"},
                                 {"SCCACHE_SERVER_PORT", "@PORT@"},
                                 {"SCCACHE_IDLE_TIMEOUT", "60"}},
                                {BUILTIN_TREE_SCCACHE, "--show-stats"},
                                "Cache hits"}),
    by_name());

// Trees in libraries, linked with LTO: a static library holding a qualified
// variable, two shared libraries holding one name each, the same two as
// static libraries, a program that holds that name too and links one of them,
// and a library built with control-flow protection, which linking the tree's
// object must keep.
struct lto_way {
  std::string name;
  std::string compiler;
  std::vector<std::string> cmake_args;
};

class libraries : public ::testing::TestWithParam<lto_way> {};

TEST_P(libraries, each_reads_its_own_tree_and_keeps_its_protection) {
  if (on_path(GetParam().compiler).empty()) {
    GTEST_SKIP() << GetParam().compiler
                 << " is not installed here; ./dependencies.sh tests installs it";
  }
  std::vector<std::string> args = GetParam().cmake_args;
  args.insert(args.end(), {our_sources, "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON"});
  consumer c("libraries", args);
  c.write("data/a.txt", "alpha\n");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  c.make_dir("one");
  c.write("one/only-in-one.txt", "one\n");
  c.make_dir("two");
  c.write("two/only-in-two.txt", "two\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(expect_prints({(build / "dump_web").string()}, c.expected_dump("data")));
  for (const char* program : {"dump_both", "dump_both_static"}) {
    ASSERT_NO_FATAL_FAILURE(expect_prints({(build / program).string()},
                                          c.expected_dump("one") + c.expected_dump("two")));
  }
  ASSERT_NO_FATAL_FAILURE(expect_prints({(build / "dump_own_and_one").string()},
                                        c.expected_dump("data") + c.expected_dump("one")));
  const run_result notes =
      run({BUILTIN_TREE_READELF, "--notes", (build / "libprotected.so").string()});
  ASSERT_EQ(notes.exit_status, 0) << printed(notes);
  EXPECT_NE(notes.out.find("x86 feature: IBT, SHSTK"), npos) << notes.out;
}

INSTANTIATE_TEST_SUITE_P(lto, libraries,
                         ::testing::Values(lto_way{"gcc", "g++", {"-DCMAKE_CXX_COMPILER=g++"}},
                                           lto_way{"clang",
                                                   "clang++",
                                                   {"-DCMAKE_CXX_COMPILER=clang++",
                                                    "-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld",
                                                    "-DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld"}}),
                         by_name());

// A project in C++17 or in C++20, with each compiler: taking builtin_tree
// keeps the project's standard (the program prints the one in effect, and
// its C++17 code does not compile as C++20), and the header, the library and
// the generated header compile in either with warnings as errors.
struct standard_way {
  std::string name;
  std::string standard;  // CMAKE_CXX_STANDARD
  std::string compiler;
};

class standards : public ::testing::TestWithParam<standard_way> {};

TEST_P(standards, project_keeps_its_standard_and_reads_its_tree) {
  const standard_way& w = GetParam();
  if (on_path(w.compiler).empty()) {
    GTEST_SKIP() << w.compiler << " is not installed here; ./dependencies.sh tests installs it";
  }
  consumer c("standards", {our_sources, "-DCMAKE_CXX_COMPILER=" + w.compiler,
                           "-DCMAKE_CXX_STANDARD=" + w.standard});
  c.write("data/a.txt", "alpha\n");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  c.expect_digests();
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  const std::string cplusplus = w.standard == "17" ? "201703" : "202002";
  ASSERT_NO_FATAL_FAILURE(expect_prints(
      {(build / "standards").string()},
      "__cplusplus " + cplusplus + "\n" + c.expected_dump() +
          "2 entries, a.txt first, sub last\n"
          "0 a.txt\n"
          "1 sub\n"
          "first directory sub at 1\n"
          "open data/nothing: file does not exist\n"
          "sha256 " +
          sha256_hex("alpha\n") +
          " tqmNnOmi2RSSiPo99C03fD5Cc3r9za9xTjPAoQC1EGA=\n"
          "walk data/a.txt\n"
          "walk data/sub/\n"
          "walk data/sub/b.txt\n"
          "backwards sub a.txt\n"
          "stream bravo vo\n"
          "read data: is a directory\n" +
          (w.standard == "20"
               ? "1 directories, counted through a span\nsub found in a call's listing\n"
               : "")));
}

INSTANTIATE_TEST_SUITE_P(cxx, standards,
                         ::testing::Values(standard_way{"cxx17_gcc", "17", "g++"},
                                           standard_way{"cxx20_gcc", "20", "g++"},
                                           standard_way{"cxx17_clang", "17", "clang++"},
                                           standard_way{"cxx20_clang", "20", "clang++"}),
                         by_name());

// FetchContent from builtin_tree/ itself, and from the repository with the
// subdirectory named.
struct fetched_way {
  std::string name;  // consumers/<name>/
  std::vector<std::string> cmake_args;
};

class fetched : public ::testing::TestWithParam<fetched_way> {};

TEST_P(fetched, builds_dumps_and_rebuilds) {
  consumer c(GetParam().name, GetParam().cmake_args);
  c.write("data/a.txt", "alpha\n");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.expect_first_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_each_rebuild(
      build, {{"a file changes", [](consumer& p) { p.write("data/sub/b.txt", "BRAVO\n"); },
               "data/sub/b.txt"}}));
}

INSTANTIATE_TEST_SUITE_P(fetch_content, fetched,
                         ::testing::Values(fetched_way{"fetch_content", {our_sources}},
                                           fetched_way{"fetch_content_repository",
                                                       {"-DBUILTIN_TREE_REPOSITORY=" +
                                                        repository().string()}}),
                         by_name());

// A project that takes the whole repository, not its builtin_tree/: the
// repository sets nothing of the project's (its build type stays unset) and
// builds only what the project asks for, not the command, the example or
// the tests.
TEST(embed, the_whole_repository_as_a_subdirectory_builds_only_what_is_asked) {
  consumer c("whole_repository", {"-DBUILTIN_TREE_REPOSITORY=" + repository().string()});
  c.write("data/a.txt", "alpha\n");
  const fs::path build = c.build_dir("build");
  const run_result configured =
      run({BUILTIN_TREE_CMAKE, "-S", c.source().string(), "-B", build.string(), "-G", "Ninja",
           std::string("-DCMAKE_MAKE_PROGRAM=") + BUILTIN_TREE_NINJA,
           std::string("-DCMAKE_CXX_COMPILER=") + BUILTIN_TREE_CXX,
           "-DBUILTIN_TREE_REPOSITORY=" + repository().string()});
  ASSERT_EQ(configured.exit_status, 0) << printed(configured);
  const std::string cache = read_whole(build / "CMakeCache.txt");
  EXPECT_NE(cache.find("\nCMAKE_BUILD_TYPE:STRING=\n"), npos) << "the build type was set";
  const run_result built = consumer::build(build);
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  for (const char* other : {"cmd/test", "examples/serve", "fuzz", "tests/"}) {
    EXPECT_EQ(built.out.find(other), npos) << other << " was built:\n" << built.out;
  }
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
}

// A build directory inside a directory to embed stops the configure, naming
// both: the build's own files would be laid in, changing as they were read;
// unless the patterns leave it out, itself or a directory around it.
TEST(build_directory, inside_a_directory_to_embed_stops_the_configure_unless_left_out) {
  struct inside {
    std::string call;
    std::string build;  // relative to the project
    std::string dir;    // the DIRECTORY that holds it, as the refusal names it; none if left out
  };
  for (const inside& c : std::vector<inside>{
           {"dump DIRECTORY . VARIABLE data", "build", "."},
           {"dump DIRECTORY data VARIABLE data", "data/build", "data"},
           {"dump DIRECTORY ./data/ VARIABLE data", "data/x/build", "data"},
           {"dump DIRECTORY . VARIABLE data EXCLUDE other/", "build", "."},
           {"dump DIRECTORY . VARIABLE data EXCLUDE build/sub", "build", "."},
           {"dump DIRECTORY . VARIABLE data EXCLUDE x/build", "build", "."},
           {"dump DIRECTORY data VARIABLE data EXCLUDE build", "data", "data"},
           {"dump DIRECTORY data VARIABLE data EXCLUDE *", "data", "data"},
           {"dump DIRECTORY . VARIABLE data EXCLUDE build/", "build", ""},
           {"dump DIRECTORY . VARIABLE data EXCLUDE *.map b*", "build", ""},
           {"dump DIRECTORY . VARIABLE data EXCLUDE build/sub/", "build/sub", ""},
           {"dump DIRECTORY data VARIABLE data EXCLUDE build", "data/x/build", ""},
           {"dump DIRECTORY data VARIABLE data EXCLUDE x/build/", "data/x/build", ""},
           {"dump DIRECTORY data VARIABLE data EXCLUDE x", "data/x/build", ""},
           {"dump DIRECTORY data VARIABLE data EXCLUDE **/build", "data/x/y/build", ""},
           {"dump DIRECTORY other data VARIABLE data EXCLUDE build/", "data/build", ""}}) {
    SCOPED_TRACE(c.call + ", in " + c.build);
    consumer con("mistakes", {our_sources, "-DCALLS=" + c.call});
    con.write("data/file.txt", "file\n");
    fs::create_directory(con.source() / "other");
    const fs::path build = con.source() / c.build;
    const run_result r = con.try_configure(build);
    if (c.dir.empty()) {
      EXPECT_EQ(r.exit_status, 0) << printed(r);
      continue;
    }
    EXPECT_NE(r.exit_status, 0) << printed(r);
    EXPECT_NE(squeezed(r.err).find(squeezed("builtin_tree_embed: the build directory " +
                                            build.string() + " is inside DIRECTORY \"" + c.dir +
                                            "\" (" + con.source().string() + "/" + c.dir +
                                            "), whose tree would hold the build's own files: "
                                            "build in a directory outside it (cmake -B), leave "
                                            "it out (EXCLUDE), or lay in a directory that does "
                                            "not hold the build")),
              npos)
        << printed(r);
  }
}

// The steps' comments name the DIRECTORYs joined as one reads them.
struct comment_case {
  std::string name;
  generator g;
  std::string dirs;                // DIRECTORY's values, made with a file each
  int files;                       // in the first, more than 256 take the steps
  std::vector<std::string> lines;  // what the build says, each line whole
  std::vector<std::string> cmake_args = {};
};

class comments : public ::testing::TestWithParam<comment_case> {};

TEST_P(comments, name_the_directories_joined) {
  const comment_case& w = GetParam();
  // With this build's generator, which the project need not build again.
  std::vector<std::string> args{our_sources, "-DCALLS=dump VARIABLE data DIRECTORY " + w.dirs,
                                std::string("-DBUILTIN_TREE_GENERATOR=") + BUILTIN_TREE_GENERATOR};
  args.insert(args.end(), w.cmake_args.begin(), w.cmake_args.end());
  consumer c("mistakes", args, w.g);
  const std::vector<std::string> dirs = split(w.dirs, ' ');
  for (const std::string& dir : dirs) {
    ASSERT_NO_FATAL_FAILURE(c.make_dir(dir));
    ASSERT_NO_FATAL_FAILURE(c.write(dir + "/file", dir));
  }
  for (int i = 0; i < w.files; ++i) {
    ASSERT_NO_FATAL_FAILURE(write_whole(c.source() / dirs.front() / std::to_string(i), "f"));
  }
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure(build));
  const run_result r = run({BUILTIN_TREE_CMAKE, "--build", build.string(), "--target", "dump"});
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  std::vector<std::string> said;
  for (const std::string& line : split(r.out, '\n')) {
    const std::size_t at = line.find("] ");
    if (line.starts_with('[') && at != npos) said.push_back(line.substr(at + 2));
  }
  for (const std::string& line : w.lines) {
    EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line << "\n" << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    each, comments,
    ::testing::Values(
        comment_case{"one", generator::ninja, "d1", 0, {"Laying d1 into dump as data"}},
        comment_case{"two", generator::ninja, "d1 d2", 0, {"Laying d1 and d2 into dump as data"}},
        comment_case{"three_by_make",
                     generator::makefiles,
                     "d1 d2 d3",
                     0,
                     {"Laying d1, d2 and d3 into dump as data"}},
        comment_case{
            "by_steps",
            generator::ninja,
            "d1 d2",
            300,
            {"Looking at d1 and d2 for dump's tree data", "Walking d1 and d2 for dump's tree data",
             "Laying d1 and d2 into dump as data"}},
        comment_case{"by_steps_by_make",
                     generator::makefiles,
                     "d1 d2 d3",
                     300,
                     {"Looking at d1, d2 and d3 for dump's tree data",
                      "Walking d1, d2 and d3 for dump's tree data",
                      "Laying d1, d2 and d3 into dump as data"}},
        comment_case{"live",
                     generator::ninja,
                     "d1 d2 d3",
                     0,
                     {"Naming d1, d2 and d3 in dump as the live tree data"},
                     {"-DBUILTIN_TREE_LIVE=ON"}}),
    by_name());

struct mistake {
  std::string name;
  std::string calls;    // builtin_tree_embed's arguments, a line a call; the project has
                        // data/file.txt
  std::string message;  // what the configure says, after "builtin_tree_embed: "
  std::vector<std::string> cmake_args = {};
  std::vector<std::string> dirs = {};  // more directories, each with its file.txt
};

class embed_call : public ::testing::TestWithParam<mistake> {};

// In a message, @SOURCE@ stands for the project's directory.
TEST_P(embed_call, stops_the_configure_naming_the_mistake) {
  std::vector<std::string> args{our_sources, "-DCALLS=" + GetParam().calls};
  args.insert(args.end(), GetParam().cmake_args.begin(), GetParam().cmake_args.end());
  consumer c("mistakes", args);
  c.write("data/file.txt", "file\n");
  for (const std::string& dir : GetParam().dirs) {
    fs::create_directories(c.source() / dir);
    ASSERT_NO_FATAL_FAILURE(write_whole(c.source() / dir / "file.txt", "file\n"));
  }
  const fs::path build = c.build_dir("build");
  const run_result r = c.try_configure(build);
  EXPECT_NE(r.exit_status, 0) << printed(r);
  EXPECT_FALSE(fs::exists(build / "build.ninja"));
  const std::string message =
      "builtin_tree_embed: " + replaced(GetParam().message, "@SOURCE@", c.source().string());
  EXPECT_NE(squeezed(r.err).find(squeezed(message)), npos) << "wanted: " << message << "\n"
                                                           << printed(r);
}

INSTANTIATE_TEST_SUITE_P(
    each, embed_call,
    ::testing::Values(
        mistake{"unknown_keyword", "dump DIRECTORIES data VARIABLE data",
                "unknown argument(s): DIRECTORIES;data"},
        mistake{"no_directory", "dump VARIABLE data", "DIRECTORY is required"},
        mistake{"the_target_alone", "dump", "DIRECTORY is required"},
        mistake{"no_variable", "dump DIRECTORY data", "VARIABLE is required"},
        mistake{"variable_without_a_name", "dump DIRECTORY data VARIABLE", "VARIABLE is required"},
        mistake{"variable_with_a_dash", "dump DIRECTORY data VARIABLE my-data",
                "VARIABLE \"my-data\" is not a C++ identifier"},
        mistake{"variable_starting_with_a_digit", "dump DIRECTORY data VARIABLE 2data",
                "VARIABLE \"2data\" is not a C++ identifier"},
        mistake{"variable_that_is_a_keyword", "dump DIRECTORY data VARIABLE int",
                "VARIABLE \"int\" is not a C++ identifier"},
        mistake{"variable_main", "dump DIRECTORY data VARIABLE main",
                "VARIABLE \"main\" cannot name a tree: std, builtin_tree and main mean something "
                "else there; choose another name, or qualify it by a namespace of your own "
                "(app::main)"},
        mistake{"variable_std", "dump DIRECTORY data VARIABLE std",
                "VARIABLE \"std\" cannot name a tree"},
        mistake{"variable_builtin_tree", "dump DIRECTORY data VARIABLE builtin_tree",
                "VARIABLE \"builtin_tree\" cannot name a tree"},
        mistake{"variable_in_namespace_std", "dump DIRECTORY data VARIABLE std::data",
                "VARIABLE \"std::data\" cannot name a tree"},
        mistake{"variable_in_namespace_builtin_tree",
                "dump DIRECTORY data VARIABLE builtin_tree::data",
                "VARIABLE \"builtin_tree::data\" cannot name a tree"},
        mistake{"no_such_target", "nothing DIRECTORY data VARIABLE data",
                "no target named \"nothing\""},
        mistake{"absolute_directory",
                "dump DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/data VARIABLE data",
                "DIRECTORY \"@SOURCE@/data\" must be relative, without \"..\""},
        mistake{"directory_with_dot_dot", "dump DIRECTORY data/../data VARIABLE data",
                "DIRECTORY \"data/../data\" must be relative, without \"..\""},
        mistake{"directory_that_is_a_file", "dump DIRECTORY data/file.txt VARIABLE data",
                "DIRECTORY \"data/file.txt\" is not a directory in @SOURCE@"},
        mistake{"directory_that_does_not_exist", "dump DIRECTORY nothing VARIABLE data",
                "DIRECTORY \"nothing\" is not a directory in @SOURCE@"},
        mistake{"directory_with_a_trailing_slash_that_is_a_file",
                "dump DIRECTORY data/file.txt/ VARIABLE data",
                "DIRECTORY \"data/file.txt/\" is not a directory in @SOURCE@"},
        mistake{"the_same_variable_twice",
                "dump DIRECTORY data VARIABLE app::data\ndump DIRECTORY data VARIABLE app::data",
                "\"dump\" holds a tree named \"app::data\" already: give each tree its own "
                "VARIABLE"},
        mistake{"an_interface_library", "interface_library DIRECTORY data VARIABLE data",
                "\"interface_library\" is an INTERFACE library, which links no object file in: "
                "lay the tree into the executable or library that uses it"},
        mistake{"an_object_library", "object_library DIRECTORY data VARIABLE data",
                "\"object_library\" is an OBJECT library, which links no object file in"},
        mistake{"a_custom_target", "custom_target DIRECTORY data VARIABLE data",
                "\"custom_target\" is a custom target, which links no object file in"},
        mistake{"an_imported_target", "imported_library DIRECTORY data VARIABLE data",
                "\"imported_library\" is an imported target, built elsewhere"},
        mistake{"a_digest_without_a_value", "dump DIRECTORY data VARIABLE data DIGEST",
                "DIGEST needs a value: SHA256"},
        mistake{"a_base_without_a_value", "dump DIRECTORY data BASE VARIABLE data",
                "BASE needs a value: the directory that each DIRECTORY is relative to"},
        mistake{"an_empty_pattern", "dump DIRECTORY data VARIABLE data EXCLUDE \"\" *.map",
                "EXCLUDE \"\" is not a pattern: it is empty"},
        mistake{"an_absolute_pattern", "dump DIRECTORY data VARIABLE data EXCLUDE /secret",
                "EXCLUDE \"/secret\" is not a pattern: it is absolute; it must be relative"},
        mistake{"a_pattern_that_climbs", "dump DIRECTORY data VARIABLE data EXCLUDE a/../b",
                "EXCLUDE \"a/../b\" is not a pattern: it has an empty, \".\" or \"..\" element"},
        mistake{"a_pattern_not_utf8", "dump DIRECTORY data VARIABLE data EXCLUDE bad\xff",
                "EXCLUDE \"bad\xff\" is not a pattern: it is not well-formed UTF-8"},
        mistake{"exclude_without_a_pattern", "dump DIRECTORY data VARIABLE data EXCLUDE",
                "EXCLUDE needs at least one pattern"},
        mistake{"a_prefix_without_a_value", "dump DIRECTORY data VARIABLE data PREFIX",
                "PREFIX needs a value: the tree path that each DIRECTORY's entries go under, "
                "\".\" for the root"},
        mistake{"a_prefix_that_is_not_a_tree_path",
                "dump DIRECTORY data VARIABLE data PREFIX static/",
                "PREFIX \"static/\" is not a tree path: it must be \".\" or relative, with no "
                "empty, \".\" or \"..\" element, in UTF-8"},
        mistake{"an_absolute_prefix", "dump DIRECTORY data VARIABLE data PREFIX /static",
                "PREFIX \"/static\" is not a tree path"},
        mistake{"two_directories_with_one_name_under_a_prefix",
                "dump DIRECTORY data other VARIABLE data PREFIX static",
                "DIRECTORY \"data\" and DIRECTORY \"other\" both hold \"file.txt\", which would "
                "lie at one path in the tree, \"static/file.txt\", under PREFIX \"static\": leave "
                "one out (EXCLUDE), or lay them in by calls of their own",
                {},
                {"other"}},
        mistake{"a_directory_that_is_empty", "dump DIRECTORY \"\" VARIABLE data",
                "DIRECTORY \"\" names no directory: \".\" is BASE itself"},
        mistake{"the_same_directory_twice", "dump DIRECTORY data data VARIABLE data",
                "DIRECTORY \"data\" and DIRECTORY \"data\" overlap: one holds the other, whose "
                "entries would be laid in twice; name each directory once, and none inside "
                "another"},
        mistake{"the_same_directory_spelled_twice",
                "dump DIRECTORY other ./data data/ VARIABLE data",
                "DIRECTORY \"./data\" and DIRECTORY \"data/\" overlap",
                {},
                {"other"}},
        mistake{"a_directory_inside_another",
                "dump DIRECTORY data data/sub VARIABLE data",
                "DIRECTORY \"data\" and DIRECTORY \"data/sub\" overlap",
                {},
                {"data/sub"}},
        mistake{"a_directory_around_another",
                "dump DIRECTORY data/sub/deep data VARIABLE data",
                "DIRECTORY \"data/sub/deep\" and DIRECTORY \"data\" overlap",
                {},
                {"data/sub/deep"}},
        mistake{"the_base_and_a_directory",
                "dump DIRECTORY other . VARIABLE data",
                "DIRECTORY \"other\" and DIRECTORY \".\" overlap",
                {},
                {"other"}},
        mistake{"a_directory_and_the_base", "dump DIRECTORY ./ data VARIABLE data",
                "DIRECTORY \"./\" and DIRECTORY \"data\" overlap"},
        mistake{"a_digest_it_does_not_lay_in", "dump DIRECTORY data VARIABLE data DIGEST MD5",
                "DIGEST \"MD5\" is not one the generator lays in: the digest is SHA256"},
        mistake{"a_digest_without_openssl",
                "dump DIRECTORY data VARIABLE data DIGEST SHA256",
                "DIGEST SHA256 needs the generator built with OpenSSL's libcrypto, which "
                "builtin_tree's configure did not find, or could not link with this build's "
                "flags: install it (Debian and Ubuntu: libssl-dev) and configure again",
                {"-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=TRUE"}},
        mistake{"compress_without_an_encoding", "dump DIRECTORY data VARIABLE data COMPRESS",
                "COMPRESS needs at least one encoding: gzip, br or zstd"},
        mistake{"an_encoding_it_does_not_lay_in",
                "dump DIRECTORY data VARIABLE data COMPRESS gzip deflate",
                "COMPRESS \"deflate\" is not an encoding the generator lays in: gzip, br or zstd"},
        // As where the configure finds no brotli, or cannot link with it.
        mistake{"an_encoding_without_its_library",
                "dump DIRECTORY data VARIABLE data COMPRESS br gzip",
                "COMPRESS br needs the generator built with brotli (Debian and Ubuntu: "
                "libbrotli-dev), which builtin_tree's configure did not find, or could not link "
                "with this build's flags: install it and configure again",
                {"-DBUILTIN_TREE_LINKS_br=OFF"}}),
    by_name());

// Where OpenSSL's libcrypto is not found, the generator builds without
// digests: it lays a tree in as before, and refuses a digest itself too,
// saying what to install.
TEST(digest, a_generator_built_without_openssl_lays_trees_in_and_refuses_digests) {
  consumer c("add_subdirectory", {our_sources, "-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=TRUE"});
  c.write("data/file.txt", "file\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  const run_result r =
      run({(build / "builtin_tree" / "builtin-tree-gen").string(), "--variable", "t", "--output",
           (build / "t.o").string(), "--digest", "sha256", "--base", c.source().string(), "data"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "builtin-tree-gen: --digest sha256: SHA-256 digests need OpenSSL's libcrypto, which "
            "this builtin-tree-gen was built without: install it (Debian and Ubuntu: libssl-dev) "
            "and build builtin-tree-gen again\n");
  EXPECT_FALSE(fs::exists(build / "t.o"));
}

// The consumer projects that docs/build-systems.md and docs/cmake.md show
// are the ones that these tests build.
TEST(docs, show_the_consumer_projects_verbatim) {
  const fs::path consumers = BUILTIN_TREE_CONSUMERS_DIR;
  EXPECT_EQ(doc_block("add_subdirectory/CMakeLists.txt"),
            read_whole(consumers / "add_subdirectory/CMakeLists.txt"));
  EXPECT_EQ(doc_block("fetch_content/CMakeLists.txt"),
            read_whole(consumers / "fetch_content/CMakeLists.txt"));
  EXPECT_EQ(doc_block("fetch_content_repository/CMakeLists.txt"),
            read_whole(consumers / "fetch_content_repository/CMakeLists.txt"));
  EXPECT_EQ(doc_block("find_package/CMakeLists.txt"),
            read_whole(consumers / "find_package/CMakeLists.txt"));
  EXPECT_EQ(doc_block("selection/CMakeLists.txt"),
            read_whole(consumers / "selection/CMakeLists.txt"));
  EXPECT_EQ(doc_block("bazel/BUILD.bazel"), read_whole(consumers / "bazel/BUILD.bazel"));
}

// The package that the CTest fixture builtin_tree_install_package installs
// from a standalone build of builtin_tree/.
class installed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(prefix / "bin" / "builtin-tree-gen"))
        << prefix << " is made by the test builtin_tree_install_package: run through ctest";
  }

  const fs::path prefix = BUILTIN_TREE_PACKAGE_PREFIX;
  const std::string prefix_arg = "-DCMAKE_PREFIX_PATH=" BUILTIN_TREE_PACKAGE_PREFIX;
};

TEST_F(installed, find_package_builds_from_the_prefix_alone) {
  consumer c("find_package", {prefix_arg});
  c.write("data/a.txt", "alpha\n");
  c.write("data/odd $: name", "odd\n");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.expect_first_build(build));

  // The installed generator lays the tree in, and nothing of the sources or
  // the build they were installed from is in sight.
  const std::string build_ninja = read_whole(build / "build.ninja");
  EXPECT_NE(build_ninja.find((prefix / "bin" / "builtin-tree-gen").string()), npos);
  for (const std::string& text : {build_ninja, read_whole(build / "CMakeCache.txt")}) {
    const std::string outside_prefix = replaced(text, prefix.string(), "<prefix>");
    EXPECT_EQ(outside_prefix.find(BUILTIN_TREE_SOURCE_DIR), npos);
    EXPECT_EQ(outside_prefix.find(BUILTIN_TREE_PACKAGE_BUILD), npos);
  }

  ASSERT_NO_FATAL_FAILURE(c.expect_each_rebuild(
      build, {{"a file changes", [](consumer& p) { p.write("data/odd $: name", "ODD\n"); },
               "data/odd $: name"}}));

  // The package tells that its generator lays digests in.
  ASSERT_NO_FATAL_FAILURE(c.take_digests("CMakeLists.txt"));
  ASSERT_NO_FATAL_FAILURE(c.build_and_expect_dump(build));
}

struct version_request {
  std::string name;
  std::string call;  // in place of the project's find_package() call
  std::string version;
};

class refused_version : public installed, public ::testing::WithParamInterface<version_request> {};

TEST_P(refused_version, stops_the_configure_naming_the_versions) {
  consumer c("find_package", {prefix_arg});
  ASSERT_NO_FATAL_FAILURE(
      c.edit("CMakeLists.txt", "find_package(builtin_tree 1.0 CONFIG REQUIRED)", GetParam().call));
  const run_result r = c.try_configure(c.build_dir("build"));
  EXPECT_NE(r.exit_status, 0) << printed(r);
  const std::string err = squeezed(r.err);
  EXPECT_NE(err.find("requested version \"" + GetParam().version + "\""), npos) << r.err;
  EXPECT_NE(err.find("builtin_tree-config.cmake, version: 1.0"), npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    installed, refused_version,
    ::testing::Values(
        version_request{"next_major", "find_package(builtin_tree 2.0 CONFIG REQUIRED)", "2.0"},
        version_request{"next_major_not_required", "find_package(builtin_tree 2.0 CONFIG)", "2.0"},
        version_request{"next_minor", "find_package(builtin_tree 1.1 CONFIG REQUIRED)", "1.1"},
        version_request{"previous_major", "find_package(builtin_tree 0.9 CONFIG REQUIRED)", "0.9"}),
    by_name());

// The Makefile that docs/build-systems.md shows, no CMake: pkg-config finds the
// installed package, and its generator writes the tree's object, the header
// that declares it and the depfile, which Make includes; the look, which
// every make runs, finds a file rewritten so that its time does not show
// it; and a new generator lays the tree in again.
TEST_F(installed, makefile_runs_the_generator_as_a_plain_command) {
  if (on_path("pkg-config").empty()) {
    GTEST_SKIP() << "pkg-config is not installed here; ./dependencies.sh tests installs it";
  }
  consumer c("makefile");
  ASSERT_NO_FATAL_FAILURE(write_whole(c.source() / "Makefile", doc_block("Makefile")));
  c.write("data/a.txt", "alpha\n");
  c.write("data/odd $: name", "odd\n");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  const fs::path dir = c.source();
  const fs::path libdir = prefix / (fs::exists(prefix / "lib64") ? "lib64" : "lib");
  const auto make = [&](std::vector<std::string> more = {}) {
    std::vector<std::string> argv{"/usr/bin/env",
                                  "PKG_CONFIG_PATH=" + (libdir / "pkgconfig").string(),
                                  BUILTIN_TREE_MAKE,
                                  "--no-print-directory",
                                  "-C",
                                  dir.string(),
                                  std::string("CXX=") + BUILTIN_TREE_CXX};
    argv.insert(argv.end(), more.begin(), more.end());
    return run(argv);
  };
  const fs::path output = dir / "data_tree.o";
  const std::string dump = (dir / "dump").string();
  // A make with nothing changed runs the look alone, which finds nothing.
  const auto expect_look_alone = [&](const std::vector<std::string>& more) {
    const run_result r = make(more);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_NE(r.out.find("builtin-tree-gen --look data_tree.o\n"), npos) << r.out;
    EXPECT_EQ(r.out.find("--output"), npos) << r.out;
    EXPECT_EQ(r.out.find(BUILTIN_TREE_CXX), npos) << r.out;
  };

  run_result r = make();
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  ASSERT_NO_FATAL_FAILURE(expect_prints({dump}, c.expected_dump()));
  EXPECT_EQ(read_whole(dir / "data_tree.hpp"), doc_block("generated/data_tree.hpp"));
  ASSERT_NO_FATAL_FAILURE(expect_look_alone({}));

  // The tree is laid in again, and what includes its header, whose bytes
  // stay, does not compile again.
  const auto expect_remake = [&](const std::vector<std::string>& more) {
    const run_result remade = make(more);
    ASSERT_EQ(remade.exit_status, 0) << printed(remade);
    EXPECT_NE(remade.out.find("--output data_tree.o"), npos) << remade.out;
    EXPECT_EQ(remade.out.find("main.cpp"), npos) << remade.out;
    ASSERT_NO_FATAL_FAILURE(expect_prints({dump}, c.expected_dump()));
    ASSERT_NO_FATAL_FAILURE(expect_look_alone(more));
  };
  ASSERT_NO_FATAL_FAILURE(
      c.after_each({{"a file changes content, keeping its size",
                     [](consumer& p) { p.write("data/sub/b.txt", "BRAVO\n"); }, "data/sub/b.txt"},
                    {"a file with a name Make cannot spell changes, keeping its size",
                     [](consumer& p) { p.write("data/odd $: name", "ODD\n"); }, "data/odd $: name"},
                    {"a file is added",
                     [](consumer& p) { p.write("data/sub/added.txt", "added\n"); }, "data/sub"},
                    {"a file is removed", [](consumer& p) { p.remove("data/a.txt"); }, "data"},
                    {"the file with the odd name is removed",
                     [](consumer& p) { p.remove("data/odd $: name"); }, "data"}},
                   output, [&] { expect_remake({}); }));
  for (const unseen_rewrite& rewrite : unseen_rewrites()) {
    SCOPED_TRACE(rewrite.label);
    ASSERT_NO_FATAL_FAILURE(rewrite.make(c, "data/sub/b.txt"));
    ASSERT_NO_FATAL_FAILURE(expect_remake({}));
  }

  // The generator installed anew: here a copy, which the Makefile takes in
  // place of pkg-config's.
  const fs::path copy = c.build_dir("builtin-tree-gen");
  fs::copy_file(prefix / "bin" / "builtin-tree-gen", copy);
  ASSERT_NO_FATAL_FAILURE(make_newer(copy, output));
  ASSERT_NO_FATAL_FAILURE(expect_remake({"GENERATOR=" + copy.string()}));
}

// The package exports the inspector beside the generator: the imported
// target builtin_tree::inspect, which a build runs, and the .pc file's
// variable inspect, each the installed command.
TEST_F(installed, exports_the_inspector_beside_the_generator) {
  consumer c("find_package", {prefix_arg});
  write_whole(c.source() / "CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.25)\n"
              "project(inspected LANGUAGES CXX)\n"
              "find_package(builtin_tree 1.0 CONFIG REQUIRED)\n"
              "add_custom_target(inspected ALL COMMAND builtin_tree::inspect --version)\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure(build));
  const run_result built = run({BUILTIN_TREE_CMAKE, "--build", build.string()});
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  EXPECT_NE(built.out.find("builtin-tree-inspect 1.0\n"), npos) << built.out;
  EXPECT_NE(
      read_whole(build / "build.ninja").find((prefix / "bin" / "builtin-tree-inspect").string()),
      npos);
  if (on_path("pkg-config").empty()) {
    GTEST_SKIP() << "pkg-config is not installed here; ./dependencies.sh tests installs it";
  }
  const fs::path libdir = prefix / (fs::exists(prefix / "lib64") ? "lib64" : "lib");
  const run_result variable =
      run({"/usr/bin/env", "PKG_CONFIG_PATH=" + (libdir / "pkgconfig").string(),
           on_path("pkg-config"), "--variable=inspect", "builtin_tree"});
  ASSERT_EQ(variable.exit_status, 0) << printed(variable);
  EXPECT_EQ(fs::weakly_canonical(variable.out.substr(0, variable.out.find('\n'))),
            fs::weakly_canonical(prefix / "bin" / "builtin-tree-inspect"));
}

}  // namespace
