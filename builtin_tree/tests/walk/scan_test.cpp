// The walk of the directories to embed (walk/scan.cpp): the entries it
// refuses and those it takes, in trees that are deep, wide, empty or changing
// while they are read; and an output that follows neither the order the
// directories list their entries in nor where the generator runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "depfile_check.hpp"
#include "generator_run.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "refusal.hpp"
#include "scratch.hpp"
#include "tests/consumers/dump.hpp"  // escaped(), as dump_t prints paths and contents
#include "utf8_model.hpp"

namespace {

namespace fs = std::filesystem;
using namespace builtin_tree::testing;

TEST(scan, refuses_entries_a_tree_cannot_hold) {
  expect_refusals({
      {"symbolic link to a file",
       [](const scratch& s) { make_symlink("file.txt", s.path("in/d/link")); },
       {},
       "in/d/link",
       true,
       "is a symbolic link, which cannot be embedded"},
      {"symbolic link to a directory, below a subdirectory",
       [](const scratch& s) { make_symlink("..", s.path("in/d/sub/up")); },
       {},
       "in/d/sub/up",
       true,
       "is a symbolic link, which cannot be embedded"},
      {"dangling symbolic link",
       [](const scratch& s) { make_symlink("nowhere", s.path("in/d/gone")); },
       {},
       "in/d/gone",
       true,
       "is a symbolic link, which cannot be embedded"},
      {"FIFO, its well-formed UTF-8 name shown as it is",
       [](const scratch& s) { make_fifo(s.path("in/d/fifo-\xc3\xa9")); },
       {},
       "in/d/fifo-\xc3\xa9",
       true,
       "is a FIFO, which cannot be embedded"},
      {"socket",
       [](const scratch& s) { make_socket(s.path("in/d/sock")); },
       {},
       "in/d/sock",
       true,
       "is a socket, which cannot be embedded"},
      {"name holding a newline, shown on one line",
       [](const scratch& s) { make_fifo(s.path("in/d/a\nb")); },
       {},
       "in/d/a\\nb",
       true,
       "is a FIFO, which cannot be embedded"},
      {"name that is not well-formed UTF-8",
       [](const scratch& s) { write_file(s.path("in/d/bad\xff"), "x"); },
       {},
       "in/d/bad\\xff",
       true,
       "name is not well-formed UTF-8, so no path could open it"},
      {"name not well-formed UTF-8 as a whole: every high byte escaped",
       [](const scratch& s) { make_dir(s.path("in/d/sub/\xc3\xa9\xff")); },
       {},
       "in/d/sub/\\xc3\\xa9\\xff",
       true,
       "name is not well-formed UTF-8, so no path could open it"},
      {"unreadable file",
       [](const scratch& s) { write_file(s.path("in/d/secret"), "x", 0); },
       {},
       "in/d/secret",
       true,
       "cannot be read: permission denied",
       {},
       true},
      {"unreadable subdirectory",
       [](const scratch& s) { make_dir(s.path("in/d/sub/locked"), 0); },
       {},
       "in/d/sub/locked",
       true,
       "cannot be read: permission denied",
       {},
       true},
      {"unreadable DIR",
       [](const scratch& s) { check(::chmod(s.path("in/d").c_str(), 0) == 0, "chmod"); },
       {},
       "in/d",
       true,
       "cannot be read: permission denied",
       {},
       true},
  });
}

TEST(scan, refuses_devices) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  struct device {
    const char* label;
    mode_t type;
    dev_t number;
  };
  for (const device& d : {device{"character device", S_IFCHR, makedev(1, 3)},
                          device{"block device", S_IFBLK, makedev(7, 0)}}) {
    SCOPED_TRACE(std::string("case: ") + d.label);
    const scratch s;
    make_common_tree(s);
    const std::string node = s.path("in/d/sub/dev");
    if (::mknod(node.c_str(), d.type | 0644, d.number) != 0) {
      GTEST_SKIP() << "mknod: " << std::strerror(errno);
    }
    expect_refusal({d.label, {}, {}, "in/d/sub/dev", true, "is a device, which cannot be embedded"},
                   s);
  }
}

// A file of /proc or /sys holds what it makes up as it is read, whatever size
// it says: reached through a followed link or named by a list, it is refused
// as what it is, not as a file that changed while it was read, and the run
// leaves no output. The sizes differ both ways: 0 for /proc, a page for /sys.
// So too after a file of the size it says, which it is compared with.
TEST(scan, refuses_files_of_pseudo_file_systems) {
  const std::string reason = "), whose size is not what it holds; copy it into the tree";
  std::vector<refusal> cases{
      {"a file of /proc through a followed link",
       [](const scratch& s) { make_symlink("/proc/version", s.path("in/d/version")); },
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--follow-symlinks",
        "--base", "in", "--", "d"},
       "in/d/version",
       true,
       "is a file of a pseudo file system (/proc" + reason},
      {"a file of /proc in a list",
       [](const scratch& s) { write_file(s.path("out/list"), "version\t/proc/version\n"); },
       {"--variable", "t", "--output", "out/t.o", "--files", "out/list"},
       "/proc/version",
       false,
       "is a file of a pseudo file system (/proc" + reason,
       {"list", "t.d"}},
      {"a file of /proc in a list, after an empty file, whose size it says it has",
       [](const scratch& s) {
         write_file(s.path("out/empty"), "");
         write_file(s.path("out/list"),
                    "empty\t" + s.path("out/empty") + "\nversion\t/proc/version\n");
       },
       {"--variable", "t", "--output", "out/t.o", "--files", "out/list"},
       "/proc/version",
       false,
       "is a file of a pseudo file system (/proc" + reason,
       {"empty", "list", "t.d"}},
      {"a file of /proc read by a shard",
       [](const scratch& s) {
         make_symlink("/proc/version", s.path("in/d/version"));
         const run_result r = run({generator, "--plan", s.path("out/p"), "--shards", "1",
                                   "--follow-symlinks", "--base", s.path("in"), "--", "d"});
         check(r.exit_status == 0, "the walk: " + r.err);
       },
       {"--shard", "out/p.0/list"},
       "in/d/version",
       true,
       "is a file of a pseudo file system (/proc" + reason,
       {"p", "p.0", "p.seen", "p.stamp", "t.d", "t.o"}},
  };
  const std::string sys_file = "/sys/devices/system/cpu/online";
  if (::access(sys_file.c_str(), R_OK) == 0) {
    cases.push_back(
        {"a file of /sys in a list",
         [&](const scratch& s) { write_file(s.path("out/list"), "online\t" + sys_file + "\n"); },
         {"--variable", "t", "--output", "out/t.o", "--files", "out/list"},
         sys_file,
         false,
         "is a file of a pseudo file system (/sys" + reason,
         {"list", "t.d"}});
  }
  for (refusal& c : cases) c.untouched = {"in"};
  expect_refusals(cases);
}

// The walk takes a name exactly when it is well-formed UTF-8, judged at
// every edge of every lead byte by the set of the encodings of every scalar
// value. The names it takes are laid in as they are, all in one run; each
// that it refuses stops a run of its own, named with its bytes escaped, and
// leaves no output.
TEST(scan, takes_a_name_exactly_when_it_is_well_formed_utf8) {
  const auto escaped_name = [](const std::string& name) {
    std::string out;
    for (const char c : name) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x20 && b < 0x7F) {
        out += c;
      } else {
        out += "\\x";
        out += "0123456789abcdef"[b >> 4U];
        out += "0123456789abcdef"[b & 15U];
      }
    }
    return out;
  };
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("out"));
  const std::vector<std::string> args{generator, "--variable", "t",  "--output", s.path("out/t.o"),
                                      "--base",  s.path("in"), "--", "d"};
  std::vector<std::string> taken;
  for (const utf8_edge& edge : utf8_edges()) {
    // One byte of ASCII is no edge of a name, and '/' and NUL none of it.
    if (edge.bytes.size() == 1 && static_cast<unsigned char>(edge.bytes[0]) < 0x80) continue;
    const std::string name = "n" + edge.bytes;
    if (edge.well_formed) {
      taken.push_back(name);
      continue;
    }
    SCOPED_TRACE("case: " + edge.label);
    const std::string path = s.path("in/d/" + name);
    write_file(path, "x");
    const run_result r = run(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "builtin-tree-gen: " + s.path("in/d/" + escaped_name(name)) +
                         ": name is not well-formed UTF-8, so no path could open it\n");
    EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
    check(::unlink(path.c_str()) == 0, "unlink " + path);
  }

  std::sort(taken.begin(), taken.end());
  std::string expected = escaped("d/") + "\n";
  for (const std::string& name : taken) {
    write_file(s.path("in/d/" + name), name);
    expected +=
        escaped("d/" + name) + " " + std::to_string(name.size()) + " " + escaped(name) + "\n";
  }
  const run_result r = run(args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dumped(s, s.path("out/t.o")), expected);
}

TEST(scan, generates_empty_directories) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/empty"));
  make_dir(s.path("out"));
  {
    SCOPED_TRACE("the base itself");
    const run_result r =
        run({generator, "--variable", "t", "--output", s.path("out/t.o"), "--depfile",
             s.path("out/t.d"), "--base", s.path("in/empty"), "--", "."});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), {{"empty", false}});
  }
  {
    SCOPED_TRACE("a DIR below the base");
    const run_result r = generate_with_depfile(s, {"empty"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), {{"empty", false}});
  }
}

TEST(scan, output_does_not_depend_on_where_or_in_what_order) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  make_dir(s.path("elsewhere"));
  make_sorting_tree(s, false);
  const std::string base = s.path("in");
  const std::vector<std::string> tail{"--base", base, "--", "d"};

  const auto generate = [&](const std::string& output, const std::string& cwd) {
    std::vector<std::string> argv{generator, "--variable", "t", "--output", output};
    argv.insert(argv.end(), tail.begin(), tail.end());
    const run_result r = run(argv, in_dir(cwd));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return read_file(s.path("out/") + fs::path(output).filename().string());
  };
  const std::string first = generate("out/one.o", s.root());
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(generate("../out/two.o", s.path("elsewhere")), first);

  fs::remove_all(s.path("in/d"));
  make_sorting_tree(s, true);
  EXPECT_EQ(generate("out/three.o", s.root()), first) << "after making the tree anew";
}

// A tree deeper than any path can name: a clear refusal, not a crash.
TEST(scan, refuses_a_tree_deeper_than_a_path_can_name) {
  const scratch s;
  make_common_tree(s);
  // 10,000 levels, made one at a time relative to the last, as no path of
  // that length can be passed to mkdir.
  int fd = ::open(s.path("in/d").c_str(), O_DIRECTORY | O_RDONLY);
  for (int level = 0; level < 10000 && fd >= 0; ++level) {
    check(::mkdirat(fd, "n", 0755) == 0, "mkdirat");
    const int next = ::openat(fd, "n", O_DIRECTORY | O_RDONLY);
    ::close(fd);
    fd = next;
  }
  check(fd >= 0, "openat");
  ::close(fd);
  const run_result r = run(with_standard_args(), in_dir(s.root()));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.err.starts_with("builtin-tree-gen: " + s.path("in/d/n/n/n/"))) << r.err;
  EXPECT_TRUE(r.err.ends_with("/n: file name too long\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
  // Too deep for the scratch directory's own clean-up as well.
  EXPECT_EQ(shell("rm -rf '" + s.path("in/d") + "'").exit_status, 0);
}

// Entries that vanish between the listing of their directory and their own
// reading fail the run cleanly, with the path and the reason, or the run
// succeeds; it never leaves a partial output.
TEST(scan, tree_changing_while_it_is_read_fails_cleanly) {
  const scratch s;
  make_common_tree(s);
  std::atomic<bool> stop = false;
  std::thread churn([&] {
    for (unsigned i = 0; !stop; ++i) {
      const std::string path = s.path("in/d/sub/churn" + std::to_string(i % 64));
      if (i / 64 % 2 == 0) {
        std::ofstream(path) << "x";
      } else {
        ::unlink(path.c_str());
      }
    }
  });
  const std::vector<std::string> argv = with_standard_args();
  int failures = 0;
  for (int round = 0; round < 100; ++round) {
    const run_result r = run(argv, in_dir(s.root()));
    ASSERT_EQ(r.signal, 0);
    if (r.exit_status == 0) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    ++failures;
    EXPECT_EQ(r.exit_status, 1);
    // A file, or the directory that they come and go in.
    const std::string prefix = "builtin-tree-gen: " + s.path("in/d/sub");
    EXPECT_TRUE(r.err.starts_with(prefix + "/churn") || r.err.starts_with(prefix + ": ")) << r.err;
    // Gone before it was opened, or written to while it was copied.
    EXPECT_TRUE(r.err.ends_with(": no such file or directory\n") ||
                r.err.ends_with(": changed while it was read\n"))
        << r.err;
    const std::vector<std::string> left = names_in(s.path("out"));
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& n) {
      return n.find(".tmp") != std::string::npos;
    }));
  }
  stop = true;
  churn.join();
  RecordProperty("failed_rounds", failures);
}

// A file that grows or shrinks while the generator copies it is read again:
// the object holds it as it is at the end, never a torn file.
TEST(scan, file_changing_while_it_is_copied_is_read_again) {
  struct change {
    const char* label;
    std::function<void(const std::string&)> apply;
  };
  constexpr off_t size = off_t{512} << 20U;  // sparse: long enough to copy
  for (const change& c :
       {change{"grows", [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }},
        change{"shrinks", [](const std::string& path) {
                 check(::truncate(path.c_str(), size / 4) == 0, "truncate");
               }}}) {
    SCOPED_TRACE(std::string("case: ") + c.label);
    const scratch s;
    make_common_tree(s);
    const std::string big = s.path("in/d/big");
    write_file(big, "");
    check(::truncate(big.c_str(), size) == 0, "truncate");
    const std::vector<std::string> argv = with_standard_args();
    run_result r;
    std::thread generate([&] { r = run(argv, in_dir(s.root())); });
    // Once a quarter of the file is in the temporary object, change it.
    bool changed = false;
    for (int i = 0; i < 20000 && !changed; ++i) {
      for (const std::string& name : names_in(s.path("out"))) {
        struct stat st {};
        if (name.starts_with("t.o.tmp") && ::stat(s.path("out/" + name).c_str(), &st) == 0 &&
            st.st_size > size / 8) {
          c.apply(big);
          changed = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    generate.join();
    ASSERT_TRUE(changed) << "the copy was never seen under way";
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(names_in(s.path("out")),
              (std::vector<std::string>{"t.d", "t.d.links", "t.o", "t.o.seen"}));
    struct stat object {};
    struct stat file {};
    check(::stat(s.path("out/t.o").c_str(), &object) == 0 && ::stat(big.c_str(), &file) == 0,
          "stat");
    EXPECT_GT(object.st_size, file.st_size) << "the object holds the file as it is now";
    EXPECT_LT(object.st_size, file.st_size + (off_t{1} << 20U));
  }
}

// Limits of one name and of one directory that a real tree can reach.
TEST(scan, takes_the_longest_name_and_a_hundred_thousand_siblings) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("out"));
  const std::string longest(255, 'n');
  write_file(s.path("in/d/" + longest), "x");
  for (int i = 0; i < 100000; ++i) {
    std::ofstream(s.path("in/d/") + std::to_string(i));
  }
  const run_result r = run(with_standard_args(), in_dir(s.root()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::string dump = dumped(s, s.path("out/t.o"));
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 100002);
  EXPECT_NE(dump.find("\n\"d/" + longest + "\" 1 \"x\"\n"), std::string::npos);
  EXPECT_NE(dump.find("\n\"d/99999\" 0 \"\"\n"), std::string::npos);
}

// The generator run on in/ with `options` before the DIRs, as a build
// runs it from the scratch directory, and the dump of what it laid in.
struct laid_in {
  run_result generated;
  run_result dump;
};

laid_in lay_in(const scratch& s, const std::vector<std::string>& options,
               const std::vector<std::string>& dirs = {"d"}) {
  std::vector<std::string> argv{generator,         "--variable",      "t",
                                "--output",        s.path("out/t.o"), "--depfile",
                                s.path("out/t.d"), "--base",          s.path("in")};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.emplace_back("--");
  argv.insert(argv.end(), dirs.begin(), dirs.end());
  laid_in out{run(argv, in_dir(s.root())), {}};
  if (out.generated.exit_status == 0) out.dump = dump_of(s, s.path("out/t.o"));
  return out;
}

// The dump of `paths` below in/, in the order given, each file holding
// "x"; a directory's path ends in '/'.
std::string dump_of_paths(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    out += path.ends_with('/') ? escaped(path) + "\n" : escaped(path) + " 1 \"x\"\n";
  }
  return out;
}

// Names that ignore files are written for, beside names that look like
// them, in the order the tree lists them.
const std::vector<std::string> ignorable_tree{
    "d/",
    "d/.git/",
    "d/.git/HEAD",
    "d/.git/refs/",
    "d/.git/refs/main",
    "d/a.map",
    "d/a.mapx",
    "d/secret/",
    "d/secret/inner/",
    "d/secret/inner/k.pem",
    "d/secret/k.pem",
    "d/secret/readme",
    "d/st*r",
    "d/stXr",
    "d/sub/",
    "d/sub/.DS_Store",
    "d/sub/.git",
    "d/sub/deep/",
    "d/sub/deep/.DS_Store",
    "d/sub/deep/x.pem",
    "d/x.map/",
    "d/x.map/inside",
    "d/\xc3\xa9.txt",
};

void make_ignorable_tree(const scratch& s) {
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  for (const std::string& path : ignorable_tree) {
    if (path.ends_with('/')) {
      make_dir(s.path("in/" + path));
    } else {
      write_file(s.path("in/" + path), "x");
    }
  }
}

// Each pattern leaves out what is listed here by hand, and everything below
// a directory it leaves out: neither the tree nor the depfile names them.
TEST(scan, leaves_out_what_each_pattern_matches) {
  struct pattern_case {
    std::vector<std::string> patterns;
    std::vector<std::string> left_out;  // below d/
  };
  const std::vector<pattern_case> cases{
      {{"*.map"}, {"a.map", "x.map/"}},
      {{"*.map/"}, {"x.map/"}},
      {{".git/"}, {".git/"}},
      {{".git"}, {".git/", "sub/.git"}},
      {{"**/.DS_Store"}, {"sub/.DS_Store", "sub/deep/.DS_Store"}},
      {{".DS_Store"}, {"sub/.DS_Store", "sub/deep/.DS_Store"}},
      {{"sub/.DS_Store"}, {"sub/.DS_Store"}},
      {{"secret/*.pem"}, {"secret/k.pem"}},
      {{"secret/**/*.pem"}, {"secret/inner/k.pem", "secret/k.pem"}},
      {{"**/*.pem"}, {"secret/inner/k.pem", "secret/k.pem", "sub/deep/x.pem"}},
      {{"sub/**"}, {"sub/.DS_Store", "sub/.git", "sub/deep/"}},
      {{"sub/deep/"}, {"sub/deep/"}},
      {{"deep"}, {"sub/deep/"}},
      {{"?.txt"}, {"\xc3\xa9.txt"}},
      {{"??.txt"}, {}},
      {{"st*r"}, {"st*r", "stXr"}},
      {{"st\\*r"}, {"st*r"}},
      {{"st?r"}, {"st*r", "stXr"}},
      {{"a.map?"}, {"a.mapx"}},
      {{"*.map", ".git/", "**/.DS_Store", "secret/*.pem"},
       {".git/", "a.map", "secret/k.pem", "sub/.DS_Store", "sub/deep/.DS_Store", "x.map/"}},
      {{"*"},
       {".git/", "a.map", "a.mapx", "secret/", "st*r", "stXr", "sub/", "x.map/", "\xc3\xa9.txt"}},
      {{"nothing"}, {}},
  };
  const scratch s;
  make_ignorable_tree(s);
  for (const pattern_case& c : cases) {
    std::vector<std::string> options;
    std::string label;
    for (const std::string& pattern : c.patterns) {
      options.insert(options.end(), {"--exclude", pattern});
      label += " " + pattern;
    }
    SCOPED_TRACE("--exclude" + label);
    const auto is_left_out = [&](const std::string& path) {
      return std::any_of(c.left_out.begin(), c.left_out.end(), [&](const std::string& out) {
        const std::string full = "d/" + out;
        return path == full || (full.ends_with('/') && path.starts_with(full));
      });
    };
    std::vector<std::string> kept;
    std::vector<listed> named;
    for (const std::string& path : ignorable_tree) {
      if (is_left_out(path)) continue;
      kept.push_back(path);
      // Make reads a '*' in a depfile as a wildcard: named through a link.
      named.push_back({path.ends_with('/') ? path.substr(0, path.size() - 1) : path,
                       path.find('*') != std::string::npos});
    }
    const laid_in laid = lay_in(s, options);
    ASSERT_EQ(laid.generated.exit_status, 0) << laid.generated.err;
    ASSERT_EQ(laid.dump.exit_status, 0) << laid.dump.err;
    EXPECT_EQ(laid.dump.out, dump_of_paths(kept));
    expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), named);
  }
}

// What a pattern leaves out is never looked at: what would be refused, or
// could not be read, is no matter once left out; the rest still is.
TEST(scan, never_refuses_what_it_leaves_out) {
  struct left_out_case {
    std::string label;
    std::function<void(const scratch&)> make;
    std::string pattern;
    std::string refused;  // below in/, without the pattern
    std::string reason;
  };
  const std::vector<left_out_case> cases{
      {"an editor's lock, a link to nothing",
       [](const scratch& s) { make_symlink("someone@host.1234:1", s.path("in/d/.#file.txt")); },
       ".#*", "d/.#file.txt", "is a symbolic link, which cannot be embedded"},
      {"a FIFO", [](const scratch& s) { make_fifo(s.path("in/d/sub/fifo")); }, "fifo", "d/sub/fifo",
       "is a FIFO, which cannot be embedded"},
      {"a name that is not UTF-8",
       [](const scratch& s) { write_file(s.path("in/d/bad\xff.tmp"), "x"); }, "*.tmp",
       "d/bad\\xff.tmp", "name is not well-formed UTF-8, so no path could open it"},
      // Listed, but not searchable: what is in it cannot be looked at.
      {"a file in a directory that can be listed alone",
       [](const scratch& s) {
         make_dir(s.path("in/d/listed"));
         write_file(s.path("in/d/listed/x.tmp"), "x");
         check(::chmod(s.path("in/d/listed").c_str(), 0444) == 0, "chmod");
       },
       "listed/x.tmp", "d/listed/x.tmp", "cannot be read: permission denied"},
  };
  for (const left_out_case& c : cases) {
    SCOPED_TRACE(c.label);
    const scratch s;
    make_common_tree(s);
    c.make(s);
    // Root opens anything: as nobody, a copy of the generator in the scratch
    // directory, which nobody may reach.
    const std::string program = s.path("builtin-tree-gen");
    fs::copy_file(generator, program);
    check(::chmod(program.c_str(), 0755) == 0, "chmod");
    std::vector<std::string> argv = with_standard_args({program});
    const run_result refused = run(argv, in_dir(s.root(), true));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err,
              "builtin-tree-gen: " + s.path("in/" + c.refused) + ": " + c.reason + "\n");
    argv.insert(argv.end() - 2, {"--exclude", c.pattern});
    const run_result r = run(argv, in_dir(s.root(), true));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<listed> named{
        {"d", false}, {"d/file.txt", false}, {"d/sub", false}, {"d/sub/inner.txt", false}};
    if (fs::is_directory(s.path("in/d/listed"))) named.push_back({"d/listed", false});
    expect_depfile(s, s.path("out/t.d"), "out/t.o", named);
    // For the scratch directory's clean-up.
    static_cast<void>(::chmod(s.path("in/d/listed").c_str(), 0755));
  }
}

// Under a prefix, the DIRs' entries lie together below it, wherever the
// DIRs are; two entries at one path are refused, naming both.
TEST(scan, lays_the_dirs_in_under_a_prefix) {
  struct prefix_case {
    std::string label;
    std::vector<std::string> options_and_dirs;  // the options, then "--", then the DIRs
    std::string dump;                           // or the refusal, after "builtin-tree-gen: "
  };
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  for (const char* dir : {"web", "web/dist", "web/dist/css", "shared", "other", "clash"}) {
    make_dir(s.path("in/") + dir);
  }
  write_file(s.path("in/web/dist/index.html"), "page");
  write_file(s.path("in/web/dist/css/site.css"), "css");
  write_file(s.path("in/shared/robots.txt"), "robots");
  write_file(s.path("in/other/index.html"), "other");
  write_file(s.path("in/clash/css"), "a file");
  const std::vector<prefix_case> cases{
      {"the root",
       {"--prefix", ".", "--", "web/dist"},
       "\"css/\"\n\"css/site.css\" 3 \"css\"\n\"index.html\" 4 \"page\"\n"},
      {"one element, two DIRs",
       {"--prefix", "static", "--", "web/dist", "shared"},
       "\"static/\"\n\"static/css/\"\n\"static/css/site.css\" 3 \"css\"\n"
       "\"static/index.html\" 4 \"page\"\n\"static/robots.txt\" 6 \"robots\"\n"},
      {"two elements",
       {"--prefix", "a/b", "--", "shared"},
       "\"a/\"\n\"a/b/\"\n\"a/b/robots.txt\" 6 \"robots\"\n"},
      {"DIRs that overlap on disk",
       {"--prefix", ".", "--", "web/dist/css", "web"},
       "\"dist/\"\n\"dist/css/\"\n\"dist/css/site.css\" 3 \"css\"\n\"dist/index.html\" 4 "
       "\"page\"\n\"site.css\" 3 \"css\"\n"},
      {"two files at one path",
       {"--prefix", ".", "--", "web/dist", "other"},
       s.path("in/other/index.html") + ": would lie at index.html in the tree, as does " +
           s.path("in/web/dist/index.html")},
      {"a file where a directory lies",
       {"--prefix", "x/y", "--", "web/dist", "clash"},
       s.path("in/clash/css") + ": would lie at x/y/css in the tree, as does " +
           s.path("in/web/dist/css")},
      {"one DIR twice",
       {"--prefix", "x", "--", "shared", "shared"},
       s.path("in/shared/robots.txt") + ": would lie at x/robots.txt in the tree, as does " +
           s.path("in/shared/robots.txt")},
  };
  for (const prefix_case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto dashes = std::find(c.options_and_dirs.begin(), c.options_and_dirs.end(), "--");
    const laid_in laid =
        lay_in(s, {c.options_and_dirs.begin(), dashes}, {dashes + 1, c.options_and_dirs.end()});
    if (laid.generated.exit_status != 0) {
      EXPECT_EQ(laid.generated.err, "builtin-tree-gen: " + c.dump + "\n");
      // The old outputs removed; the depfile's links stay for the next run.
      EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{"t.d.links"});
      continue;
    }
    ASSERT_EQ(laid.dump.exit_status, 0) << laid.dump.err;
    EXPECT_EQ(laid.dump.out, c.dump);
  }
  // The depfile names each DIR, which a file added to changes.
  ASSERT_EQ(lay_in(s, {"--prefix", "static"}, {"web/dist", "shared"}).generated.exit_status, 0);
  expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"),
                 {{"web/dist", false},
                  {"shared", false},
                  {"web/dist/css", false},
                  {"web/dist/css/site.css", false},
                  {"web/dist/index.html", false},
                  {"shared/robots.txt", false}});
}

// Following links, each is laid in as what it leads to, read through it;
// what cannot be laid in is refused, naming the link.
TEST(scan, follows_links_to_directories_and_files) {
  struct link_case {
    std::string label;
    std::string link;    // below in/d
    std::string target;  // what the link holds
    std::string dump;    // what the tree gets, or the refusal's reason
  };
  const std::string common = "\"d/\"\n\"d/file.txt\" 5 \"file\\x0a\"\n";
  const std::vector<link_case> cases{
      {"to a file", "l", "file.txt", common + "\"d/l\" 5 \"file\\x0a\"\n"},
      {"to a link to a file", "l", "sub/to-file", common + "\"d/l\" 5 \"file\\x0a\"\n"},
      {"to a directory below", "l", "sub",
       common + "\"d/l/\"\n\"d/l/inner.txt\" 6 \"inner\\x0a\"\n\"d/l/to-file\" 5 \"file\\x0a\"\n"},
      {"to a directory outside the DIR", "l", "../outside",
       common + "\"d/l/\"\n\"d/l/o.txt\" 1 \"o\"\n"},
      {"to nothing", "l", "nowhere", "is a symbolic link that leads nowhere"},
      {"to itself", "l", "l", "is a symbolic link in a loop of links"},
      {"to the directory that holds it", "sub/up", "..",
       "is a symbolic link to a directory that holds it, a loop"},
      {"to its own directory", "sub/here", ".",
       "is a symbolic link to a directory that holds it, a loop"},
      {"to the DIR, from below", "sub/top", "../../d",
       "is a symbolic link to a directory that holds it, a loop"},
      {"to a FIFO", "l", "../fifo", "is a symbolic link to a FIFO, which cannot be embedded"},
      {"to a device", "l", "/dev/null", "is a symbolic link to a device, which cannot be embedded"},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.label);
    const scratch s;
    make_common_tree(s);
    make_symlink("../file.txt", s.path("in/d/sub/to-file"));
    make_dir(s.path("in/outside"));
    write_file(s.path("in/outside/o.txt"), "o");
    make_fifo(s.path("in/fifo"));
    make_symlink(c.target, s.path("in/d/" + c.link));
    const laid_in laid = lay_in(s, {"--follow-symlinks", "--exclude", "sub/"});
    if (c.link.starts_with("sub/")) {
      // Where the link is below sub/, sub/ is laid in, and the link too.
      const laid_in refused = lay_in(s, {"--follow-symlinks"});
      EXPECT_EQ(refused.generated.err,
                "builtin-tree-gen: " + s.path("in/d/" + c.link) + ": " + c.dump + "\n");
      continue;
    }
    if (!c.dump.starts_with('"')) {
      EXPECT_EQ(laid.generated.err,
                "builtin-tree-gen: " + s.path("in/d/" + c.link) + ": " + c.dump + "\n");
      EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(laid.generated.exit_status, 0) << laid.generated.err;
    ASSERT_EQ(laid.dump.exit_status, 0) << laid.dump.err;
    EXPECT_EQ(laid.dump.out, c.dump);
    // Without following, the link is refused as before.
    EXPECT_EQ(lay_in(s, {"--exclude", "sub/"}).generated.err,
              "builtin-tree-gen: " + s.path("in/d/" + c.link) +
                  ": is a symbolic link, which cannot be embedded\n");
  }
}

// A link to a directory that the walk has left, a sibling walked before
// the link, is no loop: only the directories on the way down hold the link.
TEST(scan, follows_a_link_to_a_directory_walked_before_it) {
  const scratch s;
  make_common_tree(s);
  make_symlink("sub", s.path("in/d/z"));
  const laid_in laid = lay_in(s, {"--follow-symlinks"});
  ASSERT_EQ(laid.generated.exit_status, 0) << laid.generated.err;
  ASSERT_EQ(laid.dump.exit_status, 0) << laid.dump.err;
  EXPECT_EQ(laid.dump.out,
            "\"d/\"\n\"d/file.txt\" 5 \"file\\x0a\"\n\"d/sub/\"\n"
            "\"d/sub/inner.txt\" 6 \"inner\\x0a\"\n\"d/z/\"\n\"d/z/inner.txt\" 6 "
            "\"inner\\x0a\"\n");
}

}  // namespace
