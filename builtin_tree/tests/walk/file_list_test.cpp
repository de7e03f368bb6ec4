// The list of files that the generator lays in with --files
// (walk/file_list.cpp): any name written with the list's escapes, the
// tree it makes read back by the linked program, the lines and the sources
// it refuses, and the depfile that names the list with every file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "depfile_check.hpp"
#include "fifo.hpp"
#include "generator_run.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "refusal.hpp"
#include "scratch.hpp"
#include "tests/consumers/dump.hpp"  // escaped(), as dump_t prints paths and contents

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace builtin_tree::testing;

// A field of a line as the list spells it, written apart from the
// generator's reading of it.
std::string field(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string line(std::string_view tree_path, std::string_view source) {
  return field(tree_path) + "\t" + field(source) + "\n";
}

// Run from the scratch directory, the sources relative to in/.
std::vector<std::string> with_list(const std::string& list, const std::string& output = "out/t.o") {
  return {generator, "--variable", "t",  "--output", output, "--depfile",
          "out/t.d", "--base",     "in", "--files",  list};
}

// A list of every file below in/d, at the paths the walk of d gives them and
// in another order than the walk's, lays in the same object, byte for byte.
TEST(file_list, lays_in_what_the_walk_of_the_same_files_does) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  make_sorting_tree(s, false);
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(s.path("in/d"))) {
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), s.path("in")).string());
  }
  std::sort(files.rbegin(), files.rend());
  std::string list;
  for (const std::string& f : files) list += line(f, f);
  write_file(s.path("list"), list);

  std::vector<std::string> walk{generator, "--variable", "t",  "--output", "out/walk.o",
                                "--base",  "in",         "--", "d"};
  ASSERT_EQ(run(walk, in_dir(s.root())).exit_status, 0);
  const run_result r = run(with_list("list"), in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(s.path("out/t.o")), read_file(s.path("out/walk.o")));
}

// Names holding every byte the list escapes, bytes that shells, Make and
// terminals make something of, and UTF-8, as tree paths of their own and as
// the sources' names; the directories between made up; a source absolute or
// relative to the base.
TEST(file_list, lays_in_any_name_at_any_tree_path) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/src"));
  make_dir(s.path("out"));
  const std::vector<std::string> names{
      "new\nline", "tab\there", "back\\slash", "ends\\",   " spaced ", "-dash",
      "#hash",     "$dollar",   "colon:",      "quote\"'", "\xc3\xa9", "rlo\xe2\x80\xae",
      "100%",      "\\t",       "\\n not one", "a\r",      "*?[",      "x.txt"};
  std::map<std::string, std::string> tree;  // tree path -> content
  std::string list;
  for (const std::string& name : names) {
    write_file(s.path("in/src/" + name), "content of " + name);
    std::string at = "web/";
    at.append(name).append("/").append(name);
    tree[at] = "content of " + name;
    // Every other one by its absolute path.
    list += line(at, tree.size() % 2 == 0 ? s.path("in/src/" + name) : "src/" + name);
  }
  write_file(s.path("list"), list.substr(0, list.size() - 1));  // no last newline
  const run_result r = run(with_list("list"), in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Each directory before its entries, siblings in byte order of names.
  std::string expected = escaped("web/") + "\n";
  for (const auto& [path, content] : tree) {
    const std::string dir = path.substr(0, path.rfind('/'));
    expected += escaped(dir + "/") + "\n" + escaped(path) + " " + std::to_string(content.size()) +
                " " + escaped(content) + "\n";
  }
  EXPECT_EQ(dumped(s, s.path("out/t.o")), expected);
}

// A hundred thousand lines, far more than a command line holds, each at a
// path of its own below made-up directories, from one source.
TEST(file_list, takes_a_hundred_thousand_files) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  write_file(s.path("in/one"), "1");
  std::string list;
  for (int i = 0; i < 100000; ++i) {
    list += line("n/" + std::to_string(i % 100) + "/" + std::to_string(i), "one");
  }
  write_file(s.path("list"), list);
  const run_result r = run(with_list("list"), in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string dump = dumped(s, s.path("out/t.o"));
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 100000 + 100 + 1);
  EXPECT_NE(dump.find("\n\"n/99/99999\" 1 \"1\"\n"), std::string::npos);
}

// The depfile names the list, so that an edit of it runs the generator
// again, and every file, those whose names Make cannot spell through links.
TEST(file_list, depfile_names_the_list_and_every_file) {
  const scratch s;
  make_common_tree(s);
  write_file(s.path("in/d/new\nline"), "x");
  write_file(s.path("in/list"),
             line("a", "d/file.txt") + line("b/c", "d/sub/inner.txt") + line("b/d", "d/new\nline"));
  const run_result r =
      run({generator, "--variable", "t", "--output", s.path("out/t.o"), "--depfile",
           s.path("out/t.d"), "--base", s.path("in"), "--files", s.path("in/list")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  expect_depfile(
      s, s.path("out/t.d"), s.path("out/t.o"),
      {{"list", false}, {"d/file.txt", false}, {"d/sub/inner.txt", false}, {"d/new\nline", true}});
}

TEST(file_list, refuses_lines_that_are_not_well_formed) {
  struct bad_line {
    std::string label;
    std::string list;
    std::string at;  // "list:<line>"
    std::string reason;
  };
  const std::string ok = line("d/file.txt", "d/file.txt");
  const std::string invalid =
      "\" is not valid: it must be relative, with no empty, \".\" or \"..\" element, and "
      "well-formed UTF-8";
  std::vector<bad_line> lines{
      {"an empty line", ok + "\n" + ok, "list:2",
       "is empty: each line is <tree path><TAB><source>"},
      {"a line without a tab", "a d/file.txt\n", "list:1",
       "has no tab between the tree path and the source"},
      {"a line with two tabs", ok + "a\tb\td/file.txt\n", "list:2",
       "holds a second tab: escape a tab in a name as \\t"},
      {"an escape of another byte", "a\\x41\td/file.txt\n", "list:1",
       "holds a backslash that escapes nothing: write \\\\, \\t or \\n"},
      {"a backslash at the end of the last line", "a\td/file.txt\\", "list:1",
       "holds a backslash that escapes nothing: write \\\\, \\t or \\n"},
      {"a NUL", "a\0b\td/file.txt\n"s, "list:1", "holds a NUL byte, which no path can"},
      {"no source", "a\t\n", "list:1", "names no source after its tab"},
      {"the root", ".\td/file.txt\n", "list:1", "puts a file at the tree path \".\", the root"},
      {"the same path twice, before any source is opened", "a\tnowhere\n" + ok + "a\telsewhere\n",
       "list:3", "puts elsewhere at a, but line 1 puts nowhere at a, too"},
      {"a path below a file", "a/b\tnowhere\na/b/c\telsewhere\n", "list:2",
       "puts elsewhere at a/b/c, but line 1 puts nowhere at a/b, a file"},
      {"a file where a directory was made up", "a/b/c\tnowhere\na/b\telsewhere\n", "list:2",
       "puts elsewhere at a/b, but line 1 puts nowhere at a/b/c, below it"},
      {"a collision of names that need escapes", line("new\nline", "x") + line("new\nline", "y"),
       "list:2", "puts y at new\\nline, but line 1 puts x at new\\nline, too"},
  };
  for (const auto& [path, shown] :
       std::vector<std::pair<std::string, std::string>>{{"/abs", "/abs"},
                                                        {"a//b", "a//b"},
                                                        {"a/", "a/"},
                                                        {"./a", "./a"},
                                                        {"..", ".."},
                                                        {"a/../b", "a/../b"},
                                                        {"", ""},
                                                        {"bad\xff", "bad\\xff"}}) {
    std::string text = ok;
    text.append(path).append("\td/file.txt\n");
    std::string reason = "the tree path \"";
    reason.append(shown).append(invalid);
    lines.push_back({"tree path \"" + path + "\"", text, "list:2", reason});
  }
  std::vector<refusal> cases;
  for (const bad_line& l : lines) {
    const std::vector<std::string> args = with_list("list");
    cases.push_back(
        {l.label, [list = l.list](const scratch& s) { write_file(s.path("list"), list); },
         std::vector<std::string>(args.begin() + 1, args.end()), l.at, false, l.reason});
  }
  expect_refusals(cases);
}

TEST(file_list, refuses_sources_that_are_not_regular_files) {
  struct bad_source {
    std::string label;
    std::function<void(const scratch&)> make;
    std::string source;  // relative to in/
    std::string shown;   // relative to the scratch directory
    std::string reason;
    bool as_nobody = false;
  };
  std::vector<bad_source> sources{
      {"a missing file", {}, "d/nope", "in/d/nope", "no such file or directory"},
      {"a file in a missing directory", {}, "gone/x", "in/gone", "no such file or directory"},
      {"a file below a file", {}, "plain/x", "in/plain", "not a directory"},
      {"a directory", {}, "d/sub", "in/d/sub", "is a directory, not a file"},
      {"a directory, with a slash", {}, "d/sub/", "in/d/sub/", "is a directory, not a file"},
      {"the base", {}, ".", "in/.", "is a directory, not a file"},
      {"a symbolic link to a file",
       [](const scratch& s) { make_symlink("file.txt", s.path("in/d/link")); }, "d/link",
       "in/d/link", "is a symbolic link, which cannot be embedded"},
      {"a dangling symbolic link",
       [](const scratch& s) { make_symlink("nowhere", s.path("in/d/gone")); }, "d/gone",
       "in/d/gone", "is a symbolic link, which cannot be embedded"},
      {"a FIFO", [](const scratch& s) { make_fifo(s.path("in/d/fifo")); }, "d/fifo", "in/d/fifo",
       "is a FIFO, which cannot be embedded"},
      {"a socket", [](const scratch& s) { make_socket(s.path("in/d/sock")); }, "d/sock",
       "in/d/sock", "is a socket, which cannot be embedded"},
      {"an unreadable file", [](const scratch& s) { write_file(s.path("in/d/secret"), "x", 0); },
       "d/secret", "in/d/secret", "cannot be read: permission denied", true},
  };
  // Making a device node needs root, and a system that lets root make one.
  const scratch probe;
  if (::mknod(probe.path("dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) {
    sources.push_back(
        {"a device",
         [](const scratch& s) {
           check(::mknod(s.path("in/d/dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0, "mknod");
         },
         "d/dev", "in/d/dev", "is a device, which cannot be embedded"});
  }
  std::vector<refusal> cases;
  for (const bad_source& b : sources) {
    const std::vector<std::string> args = with_list("list");
    cases.push_back({b.label,
                     [b](const scratch& s) {
                       if (b.make) b.make(s);
                       write_file(s.path("list"), line("a", "d/file.txt") + line("b", b.source));
                     },
                     std::vector<std::string>(args.begin() + 1, args.end()),
                     b.shown,
                     true,
                     b.reason,
                     {},
                     b.as_nobody});
  }
  expect_refusals(cases);
}

// With --follow-symlinks a source that is a link, as each input in a build
// system's sandbox is, is laid in as the regular file it leads to; what it
// leads to is held to the same rules.
TEST(file_list, follows_links_to_regular_files_when_asked) {
  const scratch s;
  make_common_tree(s);
  make_symlink("file.txt", s.path("in/d/link"));
  make_symlink("link", s.path("in/d/link-to-link"));
  make_symlink(s.path("in/d/sub/inner.txt"), s.path("in/absolute"));
  write_file(s.path("list"), line("a", "d/link") + line("b/c", "d/link-to-link") +
                                 line("b/d", "absolute") + line("e", "d/file.txt"));
  std::vector<std::string> args = with_list("list");
  args.emplace_back("--follow-symlinks");
  const run_result r = run(args, in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dumped(s, s.path("out/t.o")),
            "\"a\" 5 \"file\\x0a\"\n"
            "\"b/\"\n"
            "\"b/c\" 5 \"file\\x0a\"\n"
            "\"b/d\" 6 \"inner\\x0a\"\n"
            "\"e\" 5 \"file\\x0a\"\n");

  struct bad_link {
    std::string label;
    std::function<void(const scratch&)> make;
    std::string reason;
  };
  const std::vector<bad_link> links{
      {"a dangling link", [](const scratch& t) { make_symlink("nowhere", t.path("in/d/bad")); },
       "is a symbolic link that leads nowhere"},
      {"a loop", [](const scratch& t) { make_symlink("bad", t.path("in/d/bad")); },
       "is a symbolic link in a loop of links"},
      {"a link to a directory", [](const scratch& t) { make_symlink("sub", t.path("in/d/bad")); },
       "is a directory, not a file"},
      {"a link to a FIFO",
       [](const scratch& t) {
         make_fifo(t.path("in/d/fifo"));
         make_symlink("fifo", t.path("in/d/bad"));
       },
       "is a FIFO, which cannot be embedded"},
  };
  std::vector<refusal> cases;
  cases.reserve(links.size());
  for (const bad_link& l : links) {
    cases.push_back({l.label,
                     [l](const scratch& t) {
                       l.make(t);
                       write_file(t.path("list"), line("a", "d/file.txt") + line("b", "d/bad"));
                     },
                     std::vector<std::string>(args.begin() + 1, args.end()), "in/d/bad", true,
                     l.reason});
  }
  expect_refusals(cases);
}

}  // namespace
