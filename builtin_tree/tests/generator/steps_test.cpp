// A large tree laid in by steps (generator/steps/steps.cpp): the walk, the shards
// and the object made of them; and the times that the outputs of a run carry,
// by steps or in one run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <ctime>
#include <exception>
#include <filesystem>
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

namespace fs = std::filesystem;
using namespace builtin_tree::testing;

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
        dumped(s, s.path("out/t.o")).find("\"d/sub/added.txt\" 5 \"added\"") != std::string::npos;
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
    const run_result r = held(list, read_file(by_steps.plan() + ".0/list"),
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
  const run_result one = by_steps.one_run();
  ASSERT_EQ(one.exit_status, 0) << one.err;
  const std::string from_steps = dumped(s, s.path("out/steps.o"));
  EXPECT_EQ(from_steps, dumped(s, s.path("out/one.o")));
  EXPECT_NE(from_steps.find("\"e/f/empty/\"\n"), std::string::npos) << from_steps;
  EXPECT_NE(from_steps.find("\"linked/x.txt\" 1 \"x\"\n"), std::string::npos) << from_steps;

  check(::unlink(s.path("in/d/c/z").c_str()) == 0, "unlink");
  make_symlink("y", s.path("in/d/c/z"));
  EXPECT_EQ(by_steps.shard_failures(),
            std::vector<std::string>{"builtin-tree-gen: " + s.path("in/d/c/z") +
                                     ": is a symbolic link, which cannot be embedded\n"});
}

// A shard's step opens each file by its path where the walk found it, with
// no listing to say what is there now, and tells what was put there since by
// what open() reports: a link (ELOOP), a socket or a device without a driver
// (ENXIO), and anything but a directory on the way (ENOTDIR) are told by what
// they are; what opens is told the same way; nothing there, or what may not
// be read, is a failure of its own. In place of the file, or of the
// directory that leads to it.
TEST(steps, a_shard_tells_what_was_put_where_the_walk_found_a_file) {
  const bool root = ::geteuid() == 0;
  struct swap {
    std::string label;
    std::string at;  // replaced after the walk, below the scratch directory
    std::function<void(const std::string&)> put;
    std::string shown;  // the path that the refusal names
    std::string reason;
    bool as_nobody = false;   // for permission cases: root reads anything
    bool needs_root = false;  // to make a device
  };
  const std::string file = "in/d/sub/inner.txt";
  const std::string dir = "in/d/sub";
  const auto device = [](dev_t number) {
    return [number](const std::string& at) {
      check(::mknod(at.c_str(), S_IFCHR | 0644, number) == 0, "mknod " + at);
    };
  };
  const auto directory = [](const std::string& at) { make_dir(at); };
  const auto regular = [](const std::string& at) { write_file(at, "x"); };
  const std::string cannot = ", which cannot be embedded";
  const std::vector<swap> swaps{
      {"a link for the file", file, [](const std::string& at) { make_symlink("../file.txt", at); },
       file, "is a symbolic link" + cannot},
      {"a dangling link for the file", file,
       [](const std::string& at) { make_symlink("nowhere", at); }, file,
       "is a symbolic link" + cannot},
      {"a socket for the file", file, make_socket, file, "is a socket" + cannot},
      {"a device without a driver for the file", file, device(makedev(0, 0)), file,
       "is a device" + cannot, false, true},
      {"a device for the file", file, device(makedev(1, 3)), file, "is a device" + cannot, false,
       true},
      {"a FIFO for the file", file, make_fifo, file, "is a FIFO" + cannot},
      {"a directory for the file", file, directory, file, "changed while it was read"},
      {"nothing for the file", file, [](const std::string&) {}, file, "no such file or directory"},
      {"an unreadable file", file, [](const std::string& at) { write_file(at, "x", 0); }, file,
       "cannot be read: permission denied", true},
      {"a link for the directory", dir, [](const std::string& at) { make_symlink("..", at); }, dir,
       "is a symbolic link" + cannot},
      {"a file for the directory", dir, regular, dir, "changed while it was read"},
      {"a FIFO for the directory", dir, make_fifo, dir, "is a FIFO" + cannot},
      {"a socket for the directory", dir, make_socket, dir, "is a socket" + cannot},
      {"a device for the directory", dir, device(makedev(1, 3)), dir, "is a device" + cannot, false,
       true},
      {"nothing for the directory", dir, [](const std::string&) {}, dir,
       "no such file or directory"},
      {"an unreadable directory", dir, [](const std::string& at) { make_dir(at, 0); }, dir,
       "cannot be read: permission denied", true},
  };
  for (const swap& c : swaps) {
    if (c.needs_root && !root) continue;
    SCOPED_TRACE("case: " + c.label);
    try {
      const scratch s;
      make_common_tree(s);
      // One shard, which lists every file.
      const steps by_steps{s, {"d"}, 1};
      const run_result walked = by_steps.walk();
      ASSERT_EQ(walked.exit_status, 0) << walked.err;
      // The shard's directory the unprivileged user's too, as out/ is.
      check(::chmod(s.path("out/p.0").c_str(), 0777) == 0, "chmod out/p.0");
      fs::remove_all(s.path(c.at));
      c.put(s.path(c.at));
      // The unprivileged user may not reach the build directory: a copy of
      // the generator in the scratch directory runs.
      const std::string program = s.path("builtin-tree-gen");
      fs::copy_file(generator, program);
      check(::chmod(program.c_str(), 0755) == 0, "chmod " + program);
      const std::string list = by_steps.plan() + ".0/list";
      const run_result r = run({program, "--shard", list}, in_dir(s.root(), c.as_nobody));
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "builtin-tree-gen: " + s.path(c.shown) + ": " + c.reason + "\n");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A plan or shard list that names a digest this generator does not know is
// none of its files, whichever step reads it.
TEST(steps, refuse_a_plan_of_a_digest_they_do_not_know) {
  for (const char* list : {"p", "p.0/list"}) {
    SCOPED_TRACE(std::string("case: a digest unknown in ") + list);
    const scratch s;
    make_common_tree(s);
    const steps by_steps{s, {"d"}, 1};
    ASSERT_EQ(by_steps.walk().exit_status, 0);
    const std::string path = s.path("out/") + list;
    std::string bytes = read_file(path);
    const std::size_t at = bytes.find("4:none\n");
    ASSERT_NE(at, std::string::npos) << bytes;
    write_file(path, bytes.replace(at, 7, "3:md5\n"));
    run_result r = by_steps.shard(0);
    if (r.exit_status == 0) r = by_steps.object();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "builtin-tree-gen: " + path +
                         ": is not a file of this builtin-tree-gen; build the tree again\n");
  }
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

// The look at a tree's files marks, by writing its trigger anew, each step
// that has to run again, and only those: one whose file changed in place
// with its old size and time, whose directory gained a file, or that never
// ran whole; and every trigger that is missing.
TEST(steps, the_look_marks_the_steps_whose_inputs_changed) {
  const scratch s;
  make_common_tree(s);
  const steps by_steps{s, {"d"}, 3, {}, false};
  ASSERT_EQ(by_steps.all().exit_status, 0);

  ASSERT_EQ(by_steps.look().exit_status, 0) << "the first look makes every trigger";
  EXPECT_EQ(by_steps.marked_by_look(), std::vector<std::size_t>{}) << "nothing changed";

  // In place, the size and the time of last write kept: only the time of
  // the last change of status tells.
  const std::string inner = s.path("in/d/sub/inner.txt");
  const auto change_in_place = [&](const std::string& bytes) {
    struct stat st {};
    check(::stat(inner.c_str(), &st) == 0, "stat");
    write_file(inner, bytes);
    const timespec kept[2] = {st.st_atim, st.st_mtim};
    check(::utimensat(AT_FDCWD, inner.c_str(), kept, 0) == 0, "utimensat");
  };
  change_in_place("INNER\n");
  EXPECT_EQ(by_steps.marked_by_look(),
            std::vector<std::size_t>{by_steps.shard_of("d/sub/inner.txt")});
  ASSERT_EQ(by_steps.all().exit_status, 0);
  EXPECT_EQ(by_steps.marked_by_look(), std::vector<std::size_t>{}) << "read again";

  // Changed again right after its shard read it: whether it had changed
  // long before the shard ran or just before, the second change shows.
  for (const bool long_before : {true, false}) {
    change_in_place(long_before ? "Inner\n" : "iNNER\n");
    if (long_before) wait_for_the_file_clock();
    ASSERT_EQ(by_steps.all().exit_status, 0);
    change_in_place(long_before ? "inneR\n" : "inner\n");
    EXPECT_EQ(by_steps.marked_by_look(),
              std::vector<std::size_t>{by_steps.shard_of("d/sub/inner.txt")})
        << (long_before ? "changed long before" : "changed just before");
    ASSERT_EQ(by_steps.all().exit_status, 0);
  }

  write_file(s.path("in/d/sub/added.txt"), "added");
  EXPECT_EQ(by_steps.marked_by_look(), std::vector<std::size_t>{0}) << "the walk";
  ASSERT_EQ(by_steps.all().exit_status, 0);

  // A step cut short leaves no record of what it read.
  const std::size_t cut = by_steps.shard_of("d/file.txt");
  ASSERT_NE(cut, 0U);
  fs::remove(by_steps.plan() + "." + std::to_string(cut - 1) + "/list.seen");
  EXPECT_EQ(by_steps.marked_by_look(), std::vector<std::size_t>{cut});
  fs::remove(by_steps.triggers()[2]);
  EXPECT_EQ(by_steps.look().exit_status, 0);
  EXPECT_TRUE(fs::exists(by_steps.triggers()[2])) << "a missing trigger is made";
}

// A tree laid in by one run with a depfile has the same look: it marks the
// run, by writing <object>.changed anew, where a file was rewritten in a way
// that the depfile's times cannot show, as copies that keep times do, and
// only then; and where the run has not run whole, or the trigger is missing.
TEST(steps, the_look_marks_a_tree_of_one_run_whose_file_changed_unseen) {
  const scratch s;
  make_common_tree(s);
  const std::string object = s.path("out/t.o");
  const std::vector<std::string> look{generator, "--look", object};
  const std::vector<std::string> trigger{object + ".changed"};
  const auto lay_in = [&] {
    const run_result r = run({generator, "--variable", "t", "--output", object, "--depfile",
                              s.path("out/t.d"), "--base", s.path("in"), "--", "d"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  };
  ASSERT_NO_FATAL_FAILURE(lay_in());
  ASSERT_EQ(run(look).exit_status, 0) << "the first look makes the trigger";
  EXPECT_EQ(marked_by(look, trigger), std::vector<std::size_t>{}) << "nothing changed";

  const std::string inner = s.path("in/d/sub/inner.txt");
  const timespec long_ago{978307200, 0};  // 2001-01-01
  // Writes `bytes` into the file in place, then gives it the time `modified`,
  // or the one it had where that is null.
  const auto rewrite = [&](const std::string& bytes, const timespec* modified) {
    struct stat st {};
    check(::stat(inner.c_str(), &st) == 0, "stat");
    write_file(inner, bytes);
    const timespec times[2] = {st.st_atim, modified != nullptr ? *modified : st.st_mtim};
    check(::utimensat(AT_FDCWD, inner.c_str(), times, 0) == 0, "utimensat");
  };
  const std::vector<std::pair<std::string, std::function<void()>>> changes{
      {"in place, its size kept, with an older time (cp -p onto it, unzip -o)",
       [&] { rewrite("INNER\n", &long_ago); }},
      {"in place with another size and an older time (rsync -a --inplace)",
       [&] { rewrite("inner, longer\n", &long_ago); }},
      {"in place, its size and time kept", [&] { rewrite("INNER, LONGER\n", nullptr); }},
      {"replaced by another file with an older time (rsync -a, tar x)",
       [&] {
         const std::string replacement = s.path("in/replacement");
         write_file(replacement, "replaced\n");
         const timespec times[2] = {long_ago, long_ago};
         check(::utimensat(AT_FDCWD, replacement.c_str(), times, 0) == 0, "utimensat");
         check(::rename(replacement.c_str(), inner.c_str()) == 0, "rename");
       }},
  };
  for (const auto& [label, change] : changes) {
    SCOPED_TRACE(label);
    change();
    EXPECT_EQ(marked_by(look, trigger), std::vector<std::size_t>{0});
    ASSERT_NO_FATAL_FAILURE(lay_in());
    EXPECT_EQ(marked_by(look, trigger), std::vector<std::size_t>{}) << "read again";
  }

  // A run cut short, or that failed, leaves no record of what it read.
  fs::remove(object + ".seen");
  EXPECT_EQ(marked_by(look, trigger), std::vector<std::size_t>{0});
  fs::remove(trigger[0]);
  EXPECT_EQ(run(look).exit_status, 0);
  EXPECT_TRUE(fs::exists(trigger[0])) << "a missing trigger is made";
}

// What goes in, and where, is the walk's to choose; the shards follow its
// plan, through links where it followed them, and the steps lay in what
// one run lays in. The look and the walk's depfile notice what a link
// leads to change, and the link pointed elsewhere; nothing left out is
// named in what the look checks.
TEST(steps, lay_in_what_the_walk_chose_as_one_run_does) {
  const scratch s;
  make_common_tree(s);
  make_dir(s.path("in/e"));
  write_file(s.path("in/e/e.txt"), "e");
  write_file(s.path("in/e/e.map"), "left out");
  make_dir(s.path("in/e/.git"));
  write_file(s.path("in/e/.git/HEAD"), "left out");
  make_symlink("nowhere", s.path("in/e/.#lock"));
  make_dir(s.path("in/farm"));
  write_file(s.path("in/farm/real.txt"), "real");
  make_symlink("../farm/real.txt", s.path("in/e/linked.txt"));
  make_symlink("../d/sub", s.path("in/e/linked-dir"));
  const std::vector<std::string> options{"--exclude", "*.map",     "--exclude",
                                         ".git/",     "--exclude", ".#*",
                                         "--prefix",  "www",       "--follow-symlinks"};
  const steps by_steps{s, {"d", "e"}, 3, options, false};
  const run_result r = by_steps.all();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(by_steps.one_run().exit_status, 0);
  const std::string from_steps = dumped(s, s.path("out/steps.o"));
  EXPECT_EQ(from_steps,
            "\"www/\"\n"
            "\"www/e.txt\" 1 \"e\"\n"
            "\"www/file.txt\" 5 \"file\\x0a\"\n"
            "\"www/linked-dir/\"\n"
            "\"www/linked-dir/inner.txt\" 6 \"inner\\x0a\"\n"
            "\"www/linked.txt\" 4 \"real\"\n"
            "\"www/sub/\"\n"
            "\"www/sub/inner.txt\" 6 \"inner\\x0a\"\n");
  EXPECT_EQ(from_steps, dumped(s, s.path("out/one.o")));
  for (const auto& [list, bytes] : by_steps.lists()) {
    for (const char* left_out : {"e.map", ".git", ".#lock"}) {
      EXPECT_EQ(bytes.find(left_out), std::string::npos) << list << " names " << left_out;
    }
  }
  ASSERT_EQ(by_steps.look().exit_status, 0);
  EXPECT_EQ(by_steps.marked_by_look(), std::vector<std::size_t>{}) << "nothing changed";
  write_file(s.path("in/e/e.map"), "still left out, a change of size");
  write_file(s.path("in/e/.git/HEAD"), "still left out, a change of size");
  EXPECT_EQ(by_steps.marked_by_look(), std::vector<std::size_t>{}) << "a file left out changed";

  write_file(s.path("in/farm/real.txt"), "what the link leads to, changed");
  EXPECT_EQ(by_steps.marked_by_look(),
            std::vector<std::size_t>{by_steps.shard_of("www/linked.txt")});
  ASSERT_EQ(by_steps.all().exit_status, 0);
  write_file(s.path("in/farm/other.txt"), "other");
  fs::remove(s.path("in/e/linked.txt"));
  make_symlink("../farm/other.txt", s.path("in/e/linked.txt"));
  const std::vector<std::size_t> retargeted = by_steps.marked_by_look();
  EXPECT_NE(std::find(retargeted.begin(), retargeted.end(), by_steps.shard_of("www/linked.txt")),
            retargeted.end());
  ASSERT_EQ(by_steps.all().exit_status, 0);
  EXPECT_NE(dumped(s, s.path("out/steps.o")).find("\"www/linked.txt\" 5 \"other\"\n"),
            std::string::npos);

  // A shard reads where the walk found each file, through the links it
  // followed; without them, what it finds there is a link, refused.
  const steps without_links{
      s,
      {"d", "e"},
      3,
      {"--exclude", "*.map", "--exclude", ".git/", "--exclude", ".#*", "--exclude", "linked*"},
      false};
  ASSERT_EQ(without_links.walk().exit_status, 0);
  fs::remove(s.path("in/d/file.txt"));
  make_symlink("sub/inner.txt", s.path("in/d/file.txt"));
  EXPECT_EQ(without_links.shard_failures(),
            std::vector<std::string>{"builtin-tree-gen: " + s.path("in/d/file.txt") +
                                     ": is a symbolic link, which cannot be embedded\n"});
}

}  // namespace
