// The depfiles (generator/steps/depfile.cpp): what they name, the links for the
// names that a reader cannot spell, and Make and Ninja reading them as meant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "depfile_check.hpp"
#include "file_clock.hpp"
#include "generator_run.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace builtin_tree::testing;

using namespace std::string_literals;

// The directory of the depfile's links is never followed, and only the
// links the generator made there (named by digits) are removed from it.
TEST(depfile, removes_only_its_own_links) {
  {
    SCOPED_TRACE("a link in place of the directory");
    const scratch s;
    make_common_tree(s);
    make_dir(s.path("victim"));
    write_file(s.path("victim/0"), "keep");
    make_symlink(s.path("victim/0"), s.path("victim/1"));
    make_symlink(s.path("victim"), s.path("out/t.d.links"));
    const run_result r = run(with_standard_args(), in_dir(s.root()));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "builtin-tree-gen: out/t.d.links: is a symbolic link, not the directory of the "
              "depfile's links\n");
    EXPECT_EQ(names_in(s.path("victim")), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(read_file(s.path("victim/0")), "keep");
    EXPECT_EQ(what_is_at(s.path("victim/1")), "link -> " + s.path("victim/0"));
    EXPECT_EQ(what_is_at(s.path("out/t.d.links")), "link -> " + s.path("victim"));
  }
  {
    SCOPED_TRACE("a directory holding more than links of its own");
    const scratch s;
    make_common_tree(s);
    write_file(s.path("in/d/colon:"), "x");  // a name made into link 0
    make_dir(s.path("out/t.d.links"));
    write_file(s.path("out/t.d.links/notes"), "keep");
    write_file(s.path("out/t.d.links/5"), "keep");
    make_symlink(s.path("in/plain"), s.path("out/t.d.links/mine"));
    make_symlink(s.path("in/plain"), s.path("out/t.d.links/7"));
    make_symlink(s.path("in/plain"), s.path("out/t.d.links/0"));
    const run_result r = run(with_standard_args(), in_dir(s.root()));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(names_in(s.path("out/t.d.links")),
              (std::vector<std::string>{"0", "5", "mine", "notes"}));
    EXPECT_EQ(read_file(s.path("out/t.d.links/notes")), "keep");
    EXPECT_EQ(read_file(s.path("out/t.d.links/5")), "keep");
    EXPECT_EQ(what_is_at(s.path("out/t.d.links/mine")), "link -> " + s.path("in/plain"));
    EXPECT_EQ(what_is_at(s.path("out/t.d.links/0")), "link -> " + s.path("in/d/colon:"));
  }
}

// The prerequisites of the depfile's first rule, spelled as it spells them.
std::vector<std::string> first_rule(const std::string& depfile) {
  const std::string whole = read_file(depfile);
  std::istringstream text(whole.substr(0, whole.find("\n\n")));
  std::vector<std::string> out;
  std::string word;
  text >> word;  // the target and its ':'
  while (text >> word) {
    if (word != "\\") out.push_back(word);
  }
  return out;
}

// With --stable-depfile every path is named through a link of its place in
// the list, and the links outlive the paths: one beyond a shorter list leads
// to the output, which is never newer than itself, so that a reader that
// never forgets a path finds each still there. What is not one of its links
// is refused, not replaced.
TEST(depfile, stable_names_every_path_through_links_it_keeps) {
  const scratch s;
  make_common_tree(s);
  std::vector<std::string> argv = with_standard_args();
  argv.insert(argv.end() - 2, "--stable-depfile");
  const std::string links = "out/t.d.links/";
  const auto expect_links = [&](const std::vector<std::string>& leads_to) {
    const run_result r = run(argv, in_dir(s.root()));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> all;
    for (std::size_t i = 0; i < leads_to.size(); ++i) {
      all.push_back(std::to_string(i));
      EXPECT_EQ(what_is_at(s.path(links + all.back())), "link -> " + leads_to[i]) << i;
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(names_in(s.path(links)), all);
    return first_rule(s.path("out/t.d"));
  };
  std::vector<std::string> named = expect_links(
      {s.path("in/d"), s.path("in/d/file.txt"), s.path("in/d/sub"), s.path("in/d/sub/inner.txt")});
  EXPECT_EQ(named, (std::vector<std::string>{links + "0", links + "1", links + "2", links + "3"}));

  check(::unlink(s.path("in/d/file.txt").c_str()) == 0, "unlink");
  named = expect_links(
      {s.path("in/d"), s.path("in/d/sub"), s.path("in/d/sub/inner.txt"), s.path("out/t.o")});
  EXPECT_EQ(named, (std::vector<std::string>{links + "0", links + "1", links + "2"}));

  write_file(s.path("in/d/more.txt"), "more");
  write_file(s.path("in/d/most.txt"), "most");
  check(::unlink(s.path(links + "3").c_str()) == 0, "unlink");
  write_file(s.path(links + "4"), "not a link");
  const run_result refused = run(argv, in_dir(s.root()));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "builtin-tree-gen: " + links +
                             "4: is a regular file, not a link of the "
                             "depfile's\n");
  EXPECT_EQ(read_file(s.path(links + "4")), "not a link");
}

TEST(depfile, names_every_directory_and_file) {
  const scratch s;
  make_common_tree(s);
  write_file(s.path("in/d/with space.txt"), "x");
  write_file(s.path("in/d/\xc3\xa9t\xc3\xa9.txt"), "x");
  make_dir(s.path("in/d/sub/empty"));
  // e is only the way to e/f: what else is in it is not laid in.
  make_dir(s.path("in/e"));
  write_file(s.path("in/e/other.txt"), "x");
  make_dir(s.path("in/e/f"));
  write_file(s.path("in/e/f/x.txt"), "x");

  const run_result r = generate_with_depfile(s, {"d", "e/f"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"),
                 {{"d", false},
                  {"d/file.txt", false},
                  {"d/with space.txt", false},
                  {"d/\xc3\xa9t\xc3\xa9.txt", false},
                  {"d/sub", false},
                  {"d/sub/inner.txt", false},
                  {"d/sub/empty", false},
                  {"e/f", false},
                  {"e/f/x.txt", false}});
}

TEST(depfile, names_what_make_cannot_spell_through_links) {
  const scratch s;
  make_common_tree(s);
  for (const char* name : {"new\nline", "cost$", "colon:", "hash#tag", "back\\slash", "wild*"}) {
    write_file(s.path("in/d/") + name, name);
  }
  make_dir(s.path("in/d/dir:x"));
  write_file(s.path("in/d/dir:x/inner.txt"), "x");  // its path cannot be spelled either

  ASSERT_EQ(generate_with_depfile(s, {"d"}).exit_status, 0);
  std::vector<listed> expected{{"d", false},
                               {"d/file.txt", false},
                               {"d/sub", false},
                               {"d/sub/inner.txt", false},
                               {"d/new\nline", true},
                               {"d/colon:", true},
                               {"d/back\\slash", true},
                               {"d/wild*", true}};
  std::vector<listed> first_run = expected;
  first_run.insert(
      first_run.end(),
      {{"d/cost$", true}, {"d/hash#tag", true}, {"d/dir:x", true}, {"d/dir:x/inner.txt", true}});
  {
    SCOPED_TRACE("first run");
    expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), first_run);
  }

  // Fewer such names: the links of the first run must not outlive it.
  check(::unlink(s.path("in/d/cost$").c_str()) == 0, "unlink");
  check(::unlink(s.path("in/d/hash#tag").c_str()) == 0, "unlink");
  fs::remove_all(s.path("in/d/dir:x"));
  ASSERT_EQ(generate_with_depfile(s, {"d"}).exit_status, 0);
  SCOPED_TRACE("second run");
  expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), expected);
}

// `path` spelled as a build.ninja spells a path.
std::string for_ninja(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == ':' || c == '$') out += '$';
    out += c;
  }
  return out;
}

// Make and Ninja read the depfile as it was meant, under a build directory
// named with the bytes that every reader takes literally and with names in
// the tree that some reader cannot spell: a change to any file laid in runs
// the generator again, and with nothing changed it is not run.
TEST(depfile, make_and_ninja_read_it_as_meant) {
  const scratch s;
  const std::string build = s.path("b (copy)!~]");
  make_dir(build);
  make_dir(build + "/in");
  make_dir(build + "/in/d");
  make_dir(build + "/in/d/spaced dir ");
  make_dir(build + "/in/d/   ");
  make_dir(build + "/out");
  const std::vector<std::string> files{"file.txt",
                                       "trailing space ",
                                       "two trailing  ",
                                       "trailing tab\t",
                                       "   /only spaces",
                                       "  inside",
                                       "spaced dir /in",
                                       "round (copy)!~]",
                                       "ends)",
                                       "~home",
                                       "q'uote",
                                       "amp&ersand",
                                       "[x]",
                                       "x",
                                       "glob*",
                                       "what?",
                                       "dq\"",
                                       "sp ace"};
  const std::string d = build + "/in/d/";
  for (const std::string& f : files) write_file(d + f, f);
  // A reader that takes "[x]" for a pattern finds "x" instead.
  const auto command = [&](const std::string& output, const std::string& depfile) {
    std::string line;
    for (const std::string& arg : {generator, "--variable"s, "t"s, "--output"s, output,
                                   "--depfile"s, depfile, "--base"s, build + "/in", "--"s, "d"s}) {
      line += (line.empty() ? "'" : " '") + arg + "'";
    }
    return line;
  };
  struct tool {
    std::string name;
    std::function<void()> set_up;  // writes its build file, runs the generator once
    std::function<run_result()> build;
    std::function<bool(const run_result&)> ran;  // whether the build ran the generator
  };
  const std::string make_out = build + "/out/make.o";
  const std::string ninja_out = build + "/out/ninja.o";
  const std::vector<tool> tools{
      {"make",
       [&] {
         const std::string depfile = build + "/out/make.d";
         const run_result r = shell(command(make_out, depfile));
         ASSERT_EQ(r.exit_status, 0) << r.err;
         const std::string text = read_file(depfile);
         const std::string target = text.substr(0, text.find(": \\\n"));
         write_file(build + "/out/Makefile", "all: " + target + "\n" + target +
                                                 ":\n\t@echo generating\n\t@" +
                                                 command(make_out, depfile) + "\ninclude make.d\n");
       },
       [&] {
         return run({BUILTIN_TREE_MAKE, "-C", build + "/out"});
       },
       [](const run_result& r) { return r.out.find("generating") != std::string::npos; }},
      {"ninja",
       [&] {
         write_file(build + "/out/build.ninja",
                    "rule gen\n  command = " + command(ninja_out, build + "/out/ninja.d") +
                        "\n  depfile = " + for_ninja(build + "/out/ninja.d") +
                        "\n  deps = gcc\nbuild " + for_ninja(ninja_out) + ": gen\n");
         const run_result r = run({BUILTIN_TREE_NINJA, "-C", build + "/out"});
         ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
       },
       [&] {
         return run({BUILTIN_TREE_NINJA, "-C", build + "/out"});
       },
       [](const run_result& r) { return r.out.find("no work to do") == std::string::npos; }},
  };
  for (const tool& t : tools) {
    SCOPED_TRACE("case: " + t.name);
    try {
      t.set_up();
      const run_result still = t.build();
      ASSERT_EQ(still.exit_status, 0) << still.out << still.err;
      EXPECT_FALSE(t.ran(still)) << "nothing changed: " << still.out;
      for (const std::string& f : files) {
        SCOPED_TRACE("changed: " + f);
        touch(d + f, t.name == "make" ? make_out : ninja_out);
        const run_result changed = t.build();
        ASSERT_EQ(changed.exit_status, 0) << changed.out << changed.err;
        EXPECT_TRUE(t.ran(changed)) << changed.out;
        const run_result again = t.build();
        EXPECT_FALSE(t.ran(again)) << again.out;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
