// A large tree laid in by steps (generator/steps.cpp): the walk, the shards
// and the object made of them; and the times that the outputs of a run carry,
// by steps or in one run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fifo.hpp"
#include "file_clock.hpp"
#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using builtin_tree::testing::check;
using builtin_tree::testing::dump_of;
using builtin_tree::testing::fifo_writer;
using builtin_tree::testing::fill_fifo;
using builtin_tree::testing::generator;
using builtin_tree::testing::in_dir;
using builtin_tree::testing::make_common_tree;
using builtin_tree::testing::make_dir;
using builtin_tree::testing::make_fifo;
using builtin_tree::testing::make_sorting_tree;
using builtin_tree::testing::make_symlink;
using builtin_tree::testing::older;
using builtin_tree::testing::read_file;
using builtin_tree::testing::run;
using builtin_tree::testing::run_result;
using builtin_tree::testing::scratch;
using builtin_tree::testing::standard_args;
using builtin_tree::testing::steps;
using builtin_tree::testing::wait_for_the_file_clock;
using builtin_tree::testing::write_file;

// The outputs carry the time the run began, not the time they were written:
// a change made while the run goes on is either laid in, the run done again
// where the change's time cannot tell whether the run read it, or newer than
// every output, so that the next build runs it again. Each run is held up by
// reading a FIFO (the reference object, the shard list) once it has begun,
// while the test makes the change.
TEST(steps, a_change_while_it_runs_is_laid_in_or_newer_than_its_outputs) {
  const auto held = [](const std::string& fifo, const std::string& bytes,
                       const std::vector<std::string>& argv, const std::function<void()>& change) {
    run_result r;
    std::thread generate([&] { r = run(argv); });
    try {
      const int fd = fifo_writer(fifo);  // a reader: the run has begun
      wait_for_the_file_clock();
      change();
      // A run done again reads a file in its place.
      write_file(fifo + ".file", bytes);
      check(::rename((fifo + ".file").c_str(), fifo.c_str()) == 0, "rename " + fifo);
      fill_fifo(fd, bytes);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    generate.join();
    return r;
  };
  {
    SCOPED_TRACE("one run");
    const scratch s;
    make_common_tree(s);
    make_fifo(s.path("like"));
    std::vector<std::string> argv{generator, "--like", s.path("like")};
    for (const std::string& arg : standard_args) {
      argv.push_back(arg.starts_with("out/") || arg == "in" ? s.path(arg) : arg);
    }
    const run_result r = held(s.path("like"), read_file(generator), argv,
                              [&] { write_file(s.path("in/d/sub/added.txt"), "added"); });
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const bool laid_in =
        dump_of(s, s.path("out/t.o")).out.find("\"d/sub/added.txt\" 5 \"added\"") !=
        std::string::npos;
    for (const char* output : {"out/t.o", "out/t.d"}) {
      EXPECT_TRUE(laid_in || (older(s.path(output), s.path("in/d/sub")) &&
                              older(s.path(output), s.path("in/d/sub/added.txt"))))
          << output;
    }
  }
  {
    SCOPED_TRACE("a shard");
    const scratch s;
    make_common_tree(s);
    const steps by_steps{s, {"d"}, 1};
    ASSERT_EQ(by_steps.walk().exit_status, 0);
    const std::string list = s.path("out/q.0");
    make_fifo(list);
    const run_result r = held(list, read_file(by_steps.plan() + ".0"),
                              {generator, "--shard", list, "--depfile", list + ".d"},
                              [&] { write_file(s.path("in/d/file.txt"), "changed"); });
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const bool laid_in = read_file(list + ".contents").find("changed") != std::string::npos;
    for (const char* output : {".contents", ".index", ".d"}) {
      EXPECT_TRUE(laid_in || older(list + output, s.path("in/d/file.txt"))) << output;
    }
  }
}

// The steps lay in the same tree as one run, and a shard's step refuses what
// was swapped in after the walk, by name.
TEST(steps, lay_in_the_same_tree_as_one_run) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  make_sorting_tree(s, false);
  make_dir(s.path("in/e"));
  make_dir(s.path("in/e/f"));
  make_dir(s.path("in/e/f/empty"));
  write_file(s.path("in/e/f/x.txt"), "x");
  // A DIR that is a link is followed, as the DIRs are named by the build.
  make_symlink("e/f", s.path("in/linked"));
  const steps by_steps{s, {"d", "e/f", "linked"}, 3};
  const run_result r = by_steps.all();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const run_result one = run({generator, "--variable", "t", "--output", s.path("out/one.o"),
                              "--base", s.path("in"), "--", "d", "e/f", "linked"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  const run_result from_steps = dump_of(s, s.path("out/steps.o"));
  ASSERT_EQ(from_steps.exit_status, 0) << from_steps.err;
  EXPECT_EQ(from_steps.out, dump_of(s, s.path("out/one.o")).out);
  EXPECT_NE(from_steps.out.find("\"e/f/empty/\"\n"), std::string::npos) << from_steps.out;
  EXPECT_NE(from_steps.out.find("\"linked/x.txt\" 1 \"x\"\n"), std::string::npos) << from_steps.out;

  check(::unlink(s.path("in/d/c/z").c_str()) == 0, "unlink");
  make_symlink("y", s.path("in/d/c/z"));
  int refused = 0;
  for (int i = 0; i < by_steps.shards; ++i) {
    const run_result shard = by_steps.shard(i);
    if (shard.exit_status == 0) continue;
    ++refused;
    EXPECT_EQ(shard.err, "builtin-tree-gen: " + s.path("in/d/c/z") +
                             ": is a symbolic link, which cannot be embedded\n");
  }
  EXPECT_EQ(refused, 1);
}

// The walk rewrites only what changed: nothing when nothing did, and the
// plan and the one list that gains a file when one is added. Its depfile
// names the directories, a shard's its own files.
TEST(steps, walk_rewrites_only_the_lists_that_change) {
  const scratch s;
  make_common_tree(s);
  const steps by_steps{s, {"d"}, 4};
  ASSERT_EQ(by_steps.all().exit_status, 0);
  const std::map<std::string, std::string> before = by_steps.lists();
  const timespec stamped = [&] {
    struct stat st {};
    check(::stat((by_steps.plan() + ".stamp").c_str(), &st) == 0, "stat");
    return st.st_mtim;
  }();
  ASSERT_EQ(by_steps.walk().exit_status, 0);
  EXPECT_EQ(by_steps.lists(), before);
  struct stat st {};
  check(::stat((by_steps.plan() + ".stamp").c_str(), &st) == 0, "stat");
  EXPECT_TRUE(st.st_mtim.tv_sec == stamped.tv_sec && st.st_mtim.tv_nsec == stamped.tv_nsec)
      << "the stamp was written with nothing changed";

  write_file(s.path("in/d/sub/added.txt"), "added");
  ASSERT_EQ(by_steps.walk().exit_status, 0);
  const std::map<std::string, std::string> after = by_steps.lists();
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after) {
    if (before.at(name) != bytes) changed.push_back(name);
  }
  ASSERT_EQ(changed.size(), 2U) << "the plan and one list";
  EXPECT_EQ(changed[0], "p");
  const std::string list = by_steps.plan() + changed[1].substr(1);
  EXPECT_NE(after.at(changed[1]).find("sub/added.txt"), std::string::npos);

  const std::string plan_depfile = read_file(by_steps.plan() + ".d");
  EXPECT_NE(plan_depfile.find(s.path("in/d/sub")), std::string::npos) << plan_depfile;
  EXPECT_EQ(plan_depfile.find("file.txt"), std::string::npos) << plan_depfile;
  ASSERT_EQ(run({generator, "--shard", list, "--depfile", list + ".d"}).exit_status, 0);
  const std::string shard_depfile = read_file(list + ".d");
  EXPECT_NE(shard_depfile.find(s.path("in/d/sub/added.txt")), std::string::npos) << shard_depfile;
}

}  // namespace
