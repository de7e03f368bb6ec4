// A live build (BUILTIN_TREE_LIVE) of consumers/live/ against the same
// project built embedded, over one tree: both programs answer alike, before
// and after each change below the tree, which the live one sees without a
// build; a path that vanished or became another kind fails alike in both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "consumer.hpp"

namespace {

using namespace builtin_tree::testing;

// The paths the programs are asked about: each kind of entry, what EXCLUDE
// leaves out, what a link leads to, and paths that break the rules.
const std::vector<std::string> asked{".",
                                     "data",
                                     "data/index.html",
                                     "data/a",
                                     "data/a/x",
                                     "data/a-b",
                                     "data/robots.txt",
                                     "data/fonts/a.woff",
                                     "data/app.js.map",
                                     "data/.git",
                                     "data/.git/HEAD",
                                     "data/",
                                     "data//a",
                                     "",
                                     "data/./a",
                                     "data/nothing",
                                     "data/index.html/x",
                                     "data/\xc3\xa9",
                                     "data/\xff"};

// What the program in `build` prints of the whole tree and of each path.
std::string answers(const fs::path& build) {
  const std::string dump = (build / "dump").string();
  const run_result whole = run({dump});
  EXPECT_EQ(whole.exit_status, 0) << printed(whole);
  std::vector<std::string> argv{dump};
  argv.insert(argv.end(), asked.begin(), asked.end());
  const run_result each = run(argv);
  EXPECT_EQ(each.exit_status, 0) << printed(each);
  return whole.out + each.out + each.err;
}

class live : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path src = c_.source();
    for (const char* dir : {"site", "site/a", "site/.git", "site/img", "shared", "fonts"}) {
      fs::create_directory(src / dir);
    }
    // a-b sorts before a/ by whole paths, z before é only by unsigned bytes.
    for (const auto& [path, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"site/index.html", "page"},
                                                          {"site/app.js", "app"},
                                                          {"site/app.js.map", "map"},
                                                          {"site/.git/HEAD", "ref"},
                                                          {"site/a/x", "x"},
                                                          {"site/a-b", "a-b"},
                                                          {"site/ab", "ab"},
                                                          {"site/z", "z"},
                                                          {"site/\xc3\xa9", "e"},
                                                          {"site/empty", ""},
                                                          {"site/img/logo.svg", "svg"},
                                                          {"fonts/a.woff", "font"},
                                                          {"robots.txt", "robots"}}) {
      ASSERT_NO_FATAL_FAILURE(write_whole(src / path, bytes));
    }
    fs::create_symlink("../fonts", src / "shared/fonts");
    fs::create_symlink("../robots.txt", src / "shared/robots.txt");
    ASSERT_NO_FATAL_FAILURE(c_.configure_and_build(embedded_));
    const run_result configured = c_.try_configure(live_, {"-DBUILTIN_TREE_LIVE=ON"});
    ASSERT_EQ(configured.exit_status, 0) << printed(configured);
    EXPECT_NE(configured.out.find("builtin_tree_embed: dump's tree data is live"), npos)
        << printed(configured);
    const run_result built = consumer::build(live_);
    ASSERT_EQ(built.exit_status, 0) << printed(built);
  }

  consumer c_{"live", {our_sources}};
  const fs::path embedded_ = c_.build_dir("embedded");
  const fs::path live_ = c_.build_dir("live");
};

TEST_F(live, answers_as_the_embedded_tree_before_and_after_each_change) {
  const fs::path src = c_.source();
  const std::string first = answers(live_);
  EXPECT_EQ(first, answers(embedded_));
  EXPECT_NE(first.find("\"data/index.html\" 4 \"page\" sha256 "), npos) << first;
  struct change {
    const char* what;
    std::function<void()> make;
    std::string where;  // what changed, for the embedded build to see it
    bool shows = true;  // in what the programs answer
  };
  const std::vector<change> changes{
      {"a file is edited", [&] { write_whole(src / "site/index.html", "a new page"); },
       "site/index.html"},
      {"a file is added", [&] { write_whole(src / "site/img/added.png", "png"); }, "site/img"},
      {"a file is removed", [&] { fs::remove(src / "site/a-b"); }, "site"},
      {"what a link leads to is edited", [&] { write_whole(src / "robots.txt", "changed"); },
       "robots.txt"},
      {"a directory vanishes", [&] { fs::remove_all(src / "site/a"); }, "site"},
      {"a file becomes a directory",
       [&] {
         fs::remove(src / "site/index.html");
         fs::create_directory(src / "site/index.html");
         write_whole(src / "site/index.html/x", "inner");
       },
       "site"},
      {"a directory becomes a file",
       [&] {
         fs::remove_all(src / "site/img");
         write_whole(src / "site/img", "now a file");
       },
       "site"},
      {"a file left out is added", [&] { write_whole(src / "site/img.map", "map"); }, "site",
       false},
  };
  std::string before = first;
  for (const change& ch : changes) {
    SCOPED_TRACE(ch.what);
    ch.make();
    const std::string seen = answers(live_);
    ASSERT_NO_FATAL_FAILURE(c_.make_seen(ch.where, embedded_));
    const run_result rebuilt = consumer::build(embedded_);
    ASSERT_EQ(rebuilt.exit_status, 0) << printed(rebuilt);
    EXPECT_EQ(seen, answers(embedded_));
    if (ch.shows) {
      EXPECT_NE(seen, before);
    }
    before = seen;
    // Nothing below the tree is the live build's business.
    ASSERT_NO_FATAL_FAILURE(c_.expect_no_work(live_));
  }
}

// And a call that finds the tree as it was takes the copy it had.
TEST_F(live, a_content_read_again_after_a_change_is_a_new_copy_and_the_old_stays) {
  const fs::path source = c_.source() / "site/index.html";
  const run_result r = run({(live_ / "dump").string(), "keep", "data/index.html", source.string()});
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(r.out, "\"first\" \"FIRST\" \"first\" same\n");
}

}  // namespace

TEST_F(live, threads_read_while_a_file_changes_each_a_whole_content) {
  const fs::path source = c_.source() / "site/index.html";
  // Replaced whole by a rename, and rewritten where it is: a read may find
  // it changed between the look at its directory and its own, or grown
  // while it is read.
  for (const char* command : {"threads", "threads-in-place"}) {
    SCOPED_TRACE(command);
    ASSERT_NO_FATAL_FAILURE(write_whole(source, "aaaa"));
    const run_result r =
        run({(live_ / "dump").string(), command, "data/index.html", source.string()});
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_EQ(r.out, "");
  }
}

// A program that read a file, whose directory then changes under it, or
// which is rewritten in a way its time does not show, answers as an
// embedded build of the tree as it is then: the lookup that comes first
// after the change, of that file, sees it.
TEST_F(live, a_change_to_the_directories_of_the_file_last_read_shows_in_the_next_call) {
  const fs::path src = c_.source();
  struct change {
    const char* what;
    const char* how;
    fs::path from;
    fs::path to;
    std::vector<std::string> paths;  // the first read before the change
    bool first_changes = false;      // what the first path answers
  };
  const std::vector<change> changes{
      {"the file last read is renamed over by one with an older time",
       "older",
       src / "site/app.js",
       {},
       {"data/app.js"},
       true},
      {"the file last read is written in place, its size kept, with an older time",
       "in-place-older",
       src / "site/app.js",
       {},
       {"data/app.js"},
       true},
      {"the file last read is written in place, its size and time kept",
       "in-place-kept",
       src / "site/app.js",
       {},
       {"data/app.js"},
       true},
      {"a file is added beside the file last read",
       "add",
       src / "site/img/added.png",
       {},
       {"data/img/logo.svg", "data/img/added.png", "data/img"}},
      {"the directory holding the file last read is renamed",
       "rename",
       src / "site/img",
       src / "site/pics",
       {"data/img/logo.svg", "data/pics/logo.svg", "data/img", "data/pics", "."}},
      {"the directory holding the file last read becomes a file",
       "to-file",
       src / "site/a",
       {},
       {"data/a/x", "data/a", "data"}},
      {"a directory of the path becomes a file",
       "to-file",
       src / "site",
       {},
       {"data/index.html", "data/shared", "data", "."}},
  };
  for (const change& ch : changes) {
    SCOPED_TRACE(ch.what);
    std::vector<std::string> argv{(live_ / "dump").string(), "change", ch.how, ch.from.string(),
                                  ch.to.string()};
    argv.insert(argv.end(), ch.paths.begin(), ch.paths.end());
    const run_result live_run = run(argv);
    ASSERT_EQ(live_run.exit_status, 0) << printed(live_run);
    const std::size_t after = live_run.out.find("after\n");
    ASSERT_NE(after, npos) << printed(live_run);
    ASSERT_NO_FATAL_FAILURE(
        c_.make_seen(fs::relative(ch.from.parent_path(), src).string(), embedded_));
    const run_result rebuilt = consumer::build(embedded_);
    if (rebuilt.exit_status != 0) {
      // What the build refuses fails every call of the live build.
      EXPECT_NE(live_run.err.find("builtin_tree (live): "), npos) << printed(live_run);
      continue;
    }
    std::vector<std::string> embedded_argv{(embedded_ / "dump").string()};
    embedded_argv.insert(embedded_argv.end(), ch.paths.begin(), ch.paths.end());
    const run_result embedded_run = run(embedded_argv);
    ASSERT_EQ(embedded_run.exit_status, 0) << printed(embedded_run);
    EXPECT_EQ(live_run.out.substr(after + 6), embedded_run.out);
    if (ch.first_changes) {
      EXPECT_NE(live_run.out.substr(0, after), embedded_run.out) << printed(live_run);
    }
  }
}

TEST_F(live, what_the_build_refuses_fails_every_call_and_says_why_once) {
  const fs::path fifo = c_.source() / "site/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const run_result r = run({(live_ / "dump").string(), "data", "data/index.html"});
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(r.out,
            "find \"data\": open data: file does not exist (No such file or directory)\n"
            "read_dir: open data: file does not exist\n"
            "read_file: open data: file does not exist\n"
            "find \"data/index.html\": open data/index.html: file does not exist (No such file or "
            "directory)\n"
            "read_dir: open data/index.html: file does not exist\n"
            "read_file: open data/index.html: file does not exist\n");
  EXPECT_EQ(r.err,
            "builtin_tree (live): " + fifo.string() + ": is a FIFO, which cannot be embedded\n");
  fs::remove(fifo);
  EXPECT_EQ(answers(live_), answers(embedded_));
  // A call after one that read the tree whole fails too, rather than give
  // what that one read.
  const run_result after =
      run({(live_ / "dump").string(), "refuse", "data/index.html", fifo.string()});
  ASSERT_EQ(after.exit_status, 0) << printed(after);
  EXPECT_EQ(after.out, "\"page\"\nopen data/index.html: file does not exist\n");
  EXPECT_EQ(after.err,
            "builtin_tree (live): " + fifo.string() + ": is a FIFO, which cannot be embedded\n");
  fs::remove(fifo);
}

// The library's own tests of its trees (tree_test.cpp and the others of
// builtin_tree_tests), whose trees are live in this build: the names that
// break sorts and hashes, the errors, walks and streams, run against the
// directories themselves.
TEST(live_build, passes_the_tests_of_the_tree) {
  consumer c("live", {our_sources});
  const fs::path build = c.build_dir("tree_tests");
  const run_result configured =
      run({BUILTIN_TREE_CMAKE, "-S", BUILTIN_TREE_SOURCE_DIR, "-B", build.string(), "-G", "Ninja",
           std::string("-DCMAKE_MAKE_PROGRAM=") + BUILTIN_TREE_NINJA,
           std::string("-DCMAKE_CXX_COMPILER=") + BUILTIN_TREE_CXX, "-DCMAKE_BUILD_TYPE=Debug",
           "-DBUILTIN_TREE_DEVELOPER=ON", "-DBUILTIN_TREE_LIVE=ON"});
  ASSERT_EQ(configured.exit_status, 0) << printed(configured);
  EXPECT_NE(configured.out.find("builtin_tree_tests's tree tricky is live"), npos)
      << printed(configured);
  const run_result built =
      run({BUILTIN_TREE_CMAKE, "--build", build.string(), "--target", "builtin_tree_tests", "-j4"});
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  const run_result tested = run({(build / "tests/builtin_tree_tests").string()});
  EXPECT_EQ(tested.exit_status, 0) << printed(tested);
}
