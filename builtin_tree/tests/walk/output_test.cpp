// How the generator writes its outputs (walk/platform/output.cpp and
// posix.cpp): each whole or none at all, only in place of a regular file, and
// safely beside other runs on the same outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fifo.hpp"
#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "missing.hpp"
#include "process.hpp"
#include "refusal.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace builtin_tree::testing;

TEST(output, refuses_outputs_it_cannot_write) {
  expect_refusals({
      {"output in a missing directory",
       {},
       {"--variable", "t", "--output", "out/none/t.o", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/none/t.o",
       false,
       "cannot be written: no such file or directory",
       {"t.o"}},
      // The source is written before the depfile is refused: it must go again.
      {"output a depfile cannot name",
       [](const scratch& s) { write_file(s.path("out/a:b.o"), "old"); },
       {"--variable", "t", "--output", "out/a:b.o", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/a:b.o",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      // Make would take these for a home directory, a member of an
      // archive, a pattern; Ninja would end the name at the quote.
      {"output starting with ~",
       {},
       {"--variable", "t", "--output", "~t.o", "--depfile", "out/t.d", "--base", "in", "--", "d"},
       "~t.o",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      {"output ending with )",
       {},
       {"--variable", "t", "--output", "out/t(o)", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/t(o)",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      {"output with [",
       {},
       {"--variable", "t", "--output", "out/[t].o", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/[t].o",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      {"depfile with a quote",
       {},
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/it's.d", "--base", "in", "--",
        "d"},
       "out/it's.d",
       false,
       "cannot be named in a depfile; choose a plainer depfile path",
       {"t.d"}},
      {"depfile a depfile cannot name",
       {},
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/x:y.d", "--base", "in", "--",
        "d"},
       "out/x:y.d",
       false,
       "cannot be named in a depfile; choose a plainer depfile path",
       {"t.d"}},
      {"depfile link directory that is a file",
       [](const scratch& s) { write_file(s.path("out/t.d.links"), "x"); },
       {},
       "out/t.d.links",
       false,
       "is a regular file, not the directory of the depfile's links",
       {"t.d.links"}},
      // Nothing can be written there, the old outputs cannot go either; the
      // failed step itself makes the next build run it again.
      {"output directory not writable",
       [](const scratch& s) { check(::chmod(s.path("out").c_str(), 0555) == 0, "chmod"); },
       {},
       "out/t.o",
       false,
       "cannot be written: permission denied",
       {"t.o", "t.d"},
       true},
  });
}

// A run over in/d, with `options` before the DIRs.
std::vector<std::string> over_d(std::vector<std::string> options,
                                std::vector<std::string> dirs = {"d"}) {
  std::vector<std::string> args{"--variable", "t", "--base", "in"};
  args.insert(args.end(), options.begin(), options.end());
  args.emplace_back("--");
  args.insert(args.end(), dirs.begin(), dirs.end());
  return args;
}

// Runs each of `steps` from the scratch directory; each must succeed.
void run_steps(const scratch& s, const std::vector<std::vector<std::string>>& steps) {
  for (const std::vector<std::string>& step : steps) {
    std::vector<std::string> argv{generator};
    argv.insert(argv.end(), step.begin(), step.end());
    const run_result r = run(argv, in_dir(s.root()));
    check(r.exit_status == 0, "the step " + step.front() + ": " + r.err);
  }
}

// The plan out/p of in/d in two shards, walked and read, for the later steps.
void walked_and_read(const scratch& s) {
  run_steps(s, {{"--plan", "out/p", "--shards", "2", "--base", "in", "--", "d"},
                {"--shard", "out/p.0/list"},
                {"--shard", "out/p.1/list"}});
}

constexpr std::string_view in_what_is_laid_in =
    ", a directory laid in; write it outside what is laid in, or leave that directory out with "
    "--exclude";

// No output may lie in a directory laid in, whose walk would find it, nor be
// a file or directory laid in, however it is spelled or reached; nor may two
// outputs, or an output and a file the run reads, be one file. Each is
// refused before anything is written, and nothing is removed: the old
// outputs may be inputs. What the run lays in stays as it was, and so does
// out/.
TEST(output, refuses_outputs_in_what_it_lays_in) {
  const std::vector<std::string> kept{"t.d", "t.o"};
  const std::vector<std::string> planned{"p", "p.0", "p.1", "p.seen", "p.stamp", "t.d", "t.o"};
  const std::vector<std::string> untouched{"in", "out"};
  // Refused as the walk finds them, once the object's temporary file is made
  // beside it: the outputs stay, but out/ changed.
  const std::vector<std::string> after_the_walk{"in", "out/t.o", "out/t.d"};
  std::vector<refusal> cases{
      {"the object in place of a file laid in",
       {},
       over_d({"--output", "in/d/file.txt"}),
       "in/d/file.txt",
       false,
       "--output lies in {s}/in/d" + std::string(in_what_is_laid_in)},
      {"the object in a directory laid in, by another spelling",
       {},
       over_d({"--output", "./in/../in/d/sub/../new.o"}),
       "./in/../in/d/sub/../new.o",
       false,
       "--output lies in {s}/in/d" + std::string(in_what_is_laid_in)},
      {"the object below a DIR laid in as the base itself",
       {},
       {"--variable", "t", "--output", "in/d/sub/t.o", "--base", "in", "."},
       "in/d/sub/t.o",
       false,
       "--output lies in {s}/in/d/sub" + std::string(in_what_is_laid_in)},
      {"the depfile in a subdirectory laid in",
       {},
       over_d({"--output", "out/t.o", "--depfile", "in/d/sub/inner.txt"}),
       "in/d/sub/inner.txt",
       false,
       "--depfile lies in {s}/in/d/sub" + std::string(in_what_is_laid_in)},
      {"the header in a directory laid in",
       {},
       over_d({"--output", "out/t.o", "--header", "in/d/t.hpp"}),
       "in/d/t.hpp",
       false,
       "--header lies in {s}/in/d" + std::string(in_what_is_laid_in)},
      {"the object in a directory that a pattern for other files leaves in",
       {},
       over_d({"--exclude", "*.o", "--output", "in/d/t.o"}),
       "in/d/t.o",
       false,
       "--output lies in {s}/in/d" + std::string(in_what_is_laid_in)},
      {"the depfile's links as a DIR laid in",
       [](const scratch& s) {
         make_dir(s.path("in/t.d.links"));
         write_file(s.path("in/t.d.links/0"), "not a link");
       },
       over_d({"--output", "out/t.o", "--depfile", "in/t.d", "--stable-depfile"},
              {"d", "t.d.links"}),
       "in/t.d.links", false,
       "--depfile's directory of links is {s}/in/t.d.links, a directory laid in; write it outside "
       "what is laid "
       "in"},
      {"the object in a directory reached through a followed link",
       [](const scratch& s) { make_symlink("../../out", s.path("in/d/link")); },
       over_d({"--output", "out/t.o", "--follow-symlinks"}), "out/t.o", false,
       "--output lies in {s}/in/d/link" + std::string(in_what_is_laid_in), kept, false,
       after_the_walk},
      {"the object as a file reached through a followed link",
       [](const scratch& s) { make_symlink("../../out/t.o", s.path("in/d/link")); },
       over_d({"--output", "out/t.o", "--follow-symlinks"}), "out/t.o", false,
       "--output is {s}/in/d/link, which is laid in; write it outside what is laid in", kept, false,
       after_the_walk},
      {"the depfile as a file laid in through a hard link",
       [](const scratch& s) {
         check(::link(s.path("out/t.d").c_str(), s.path("in/d/hard").c_str()) == 0, "link");
       },
       over_d({"--output", "out/t.o", "--depfile", "out/t.d"}), "out/t.d", false,
       "--depfile is {s}/in/d/hard, which is laid in; write it outside what is laid in", kept,
       false, after_the_walk},
      {"the object as a source of the list",
       [](const scratch& s) { write_file(s.path("out/list"), "a\tplain\nb\t../out/t.o\n"); },
       {"--variable", "t", "--output", "out/t.o", "--base", "in", "--files", "out/list"},
       "out/t.o",
       false,
       "--output is {s}/in/../out/t.o, which is laid in; write it outside what is laid in",
       {"list", "t.d", "t.o"},
       false,
       {"in", "out/list", "out/t.o", "out/t.d"}},
      {"the object in place of the list",
       [](const scratch& s) { write_file(s.path("out/list"), "a\tplain\n"); },
       {"--variable", "t", "--output", "out/./list", "--base", "in", "--files", "out/list"},
       "out/list",
       false,
       "named by both --output and --files; give each output a path of its own",
       {"list", "t.d", "t.o"}},
      {"the object and the header at one path",
       {},
       over_d({"--output", "out/t.o", "--header", "out/t.o"}),
       "out/t.o",
       false,
       "named by both --output and --header; give each output a path of its own"},
      {"the object and the depfile at one path, by another spelling",
       {},
       over_d({"--output", "out/t.o", "--depfile", "in/../out/t.o"}),
       "in/../out/t.o",
       false,
       "named by both --output and --depfile; give each output a path of its own"},
      {"the object and the header at one file, through a link to the directory",
       [](const scratch& s) { make_symlink("out", s.path("also")); },
       over_d({"--output", "out/t.o", "--header", "also/t.o"}), "also/t.o", false,
       "named by both --output and --header; give each output a path of its own"},
      {"the header as a hard link of the object",
       [](const scratch& s) {
         check(::link(s.path("out/t.o").c_str(), s.path("out/t.hpp").c_str()) == 0, "link");
       },
       over_d({"--output", "out/t.o", "--header", "out/t.hpp"}),
       "out/t.hpp",
       false,
       "named by both --output and --header; give each output a path of its own",
       {"t.d", "t.hpp", "t.o"}},
      {"the depfile named as the object's temporary file",
       {},
       over_d({"--output", "out/t.o", "--depfile", "out/t.o.tmp.abcdef"}),
       "out/t.o.tmp.abcdef",
       false,
       "--depfile is named as a temporary file of --output, which a run may remove; give it "
       "another name"},
      {"the plan in a directory laid in",
       {},
       over_d({"--plan", "in/d/p", "--shards", "2"}),
       "in/d/p",
       false,
       "--plan lies in {s}/in/d" + std::string(in_what_is_laid_in)},
      {"a shard's directory as a DIR laid in",
       [](const scratch& s) { make_dir(s.path("out/p.1")); },
       {"--plan", "out/p", "--shards", "2", "--base", ".", "--", "in", "out/p.1"},
       "out/p.1",
       false,
       "--plan's shard directory is {s}/out/p.1, a directory laid in; write it outside what is "
       "laid in",
       {"p.1", "t.d", "t.o"}},
      {"the walk's depfile in place of its stamp",
       {},
       over_d({"--plan", "out/p", "--shards", "2", "--depfile", "out/p.stamp"}),
       "out/p.stamp",
       false,
       "named by both --depfile and --plan's stamp; give each output a path of its own"},
      {"a shard's depfile in a directory the walk laid in",
       walked_and_read,
       {"--shard", "out/p.0/list", "--depfile", "in/d/sub/t.d"},
       "in/d/sub/t.d",
       false,
       "--depfile lies in {s}/in/d/sub" + std::string(in_what_is_laid_in),
       planned},
      {"a shard's depfile in place of its list",
       walked_and_read,
       {"--shard", "out/p.0/list", "--depfile", "out/p.0/list"},
       "out/p.0/list",
       false,
       "named by both --depfile and --shard; give each output a path of its own",
       planned},
      {"the object from the plan in a directory the walk laid in",
       walked_and_read,
       {"--from-plan", "out/p", "--variable", "t", "--output", "in/d/t.o"},
       "in/d/t.o",
       false,
       "--output lies in {s}/in/d" + std::string(in_what_is_laid_in),
       planned},
      {"the object from the plan as a file a shard read through a followed link",
       [](const scratch& s) {
         make_symlink("../../out/t.o", s.path("in/d/link"));
         run_steps(s, {{"--plan", "out/p", "--shards", "1", "--follow-symlinks", "--base", "in",
                        "--", "d"},
                       {"--shard", "out/p.0/list"}});
       },
       {"--from-plan", "out/p", "--variable", "t", "--output", "out/t.o"},
       "out/t.o",
       false,
       "--output is {s}/in/d/link, which is laid in; write it outside what is laid in",
       {"p", "p.0", "p.seen", "p.stamp", "t.d", "t.o"}},
      {"the object from the plan in place of the plan",
       walked_and_read,
       {"--from-plan", "out/p", "--variable", "t", "--output", "out/p"},
       "out/p",
       false,
       "named by both --output and --from-plan; give each output a path of its own",
       planned},
      {"a live tree's object in place of a file it names",
       {},
       over_d({"--live", "--output", "in/d/file.txt"}),
       "in/d/file.txt",
       false,
       "--output lies in {s}/in/d" + std::string(in_what_is_laid_in)},
  };
  for (refusal& c : cases) {
    if (c.kept.empty()) c.kept = kept;
    if (c.untouched.empty()) c.untouched = untouched;
  }
  expect_refusals(cases);
}

// An output in a directory that the patterns leave out lies outside what is
// laid in, however deep: the run lays the rest in.
TEST(output, writes_outputs_in_directories_left_out) {
  const scratch s;
  make_common_tree(s);
  make_dir(s.path("in/d/sub/deeper"));
  const std::vector<std::string> argv = [] {
    std::vector<std::string> a{generator};
    const std::vector<std::string> args =
        over_d({"--exclude", "sub/", "--output", "in/d/sub/deeper/t.o", "--depfile", "in/d/sub/t.d",
                "--header", "in/d/sub/t.hpp"});
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }();
  const run_result r = run(argv, in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(names_in(s.path("in/d/sub")),
            (std::vector<std::string>{"deeper", "inner.txt", "t.d", "t.d.links", "t.hpp"}));
  const std::string dump = dumped(s, s.path("in/d/sub/deeper/t.o"));
  EXPECT_NE(dump.find("\"d/file.txt\" 5 \"file\\x0a\""), std::string::npos) << dump;
  EXPECT_EQ(dump.find("sub"), std::string::npos) << dump;
}

// An output is written only in place of a regular file: anything else that
// an output names is refused by name and left as it is, and the run writes
// none of its outputs, the depfile being the first.
TEST(output, refuses_to_replace_what_is_not_a_regular_file) {
  struct thing {
    std::string label;
    std::function<void(const std::string&, const scratch&)> make;
    std::string kind;  // as the message says it
  };
  const std::vector<thing> things{
      {"FIFO", [](const std::string& at, const scratch&) { make_fifo(at); }, "a FIFO"},
      {"link to a file",
       [](const std::string& at, const scratch& s) {
         write_file(s.path("victim"), "victim");
         make_symlink(s.path("victim"), at);
       },
       "a symbolic link"},
      {"link to a directory",
       [](const std::string& at, const scratch& s) {
         make_dir(s.path("victim"));
         make_symlink(s.path("victim"), at);
       },
       "a symbolic link"},
      {"link to the null device",
       [](const std::string& at, const scratch&) { make_symlink("/dev/null", at); },
       "a symbolic link"},
      {"dangling link",
       [](const std::string& at, const scratch& s) { make_symlink(s.path("nowhere"), at); },
       "a symbolic link"},
      {"directory", [](const std::string& at, const scratch&) { make_dir(at); }, "a directory"},
  };
  // What is left in out/ besides the thing and the directories of links:
  // the old outputs that the run does not write, and its own that come
  // before the refused one. A depfile comes before what it is for.
  struct output {
    std::string label;
    std::string name;               // in out/, the steps' plan being out/p
    std::vector<std::string> args;  // empty: the plan step's
    std::vector<std::string> left;
  };
  const auto plan = [](const scratch& s) {
    return std::vector<std::string>{
        generator,    "--plan",    s.path("out/p"),   "--shards", "1", "--base",
        s.path("in"), "--depfile", s.path("out/p.d"), "--",       "d"};
  };
  const std::vector<std::string> shard_args{"--shard", "out/p.0/list", "--depfile",
                                            "out/p.0/list.d"};
  const std::vector<std::string> planned{"p", "p.0/list", "p.d", "p.seen", "p.stamp", "t.d", "t.o"};
  const auto and_ = [](std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> with_forms{"--compress", "gzip"};
  with_forms.insert(with_forms.end(), standard_args.begin(), standard_args.end());
  std::vector<output> outputs{
      {"--output", "t.o", standard_args, {}},
      {"--depfile", "t.d", standard_args, {}},
      {"--plan's plan", "p", {}, {"p.0/list", "p.d", "t.d", "t.o"}},
      {"--plan's shard list", "p.0/list", {}, {"p.d", "t.d", "t.o"}},
      {"--plan's stamp", "p.stamp", {}, {"p", "p.0/list", "p.d", "p.seen", "t.d", "t.o"}},
      {"--plan's depfile", "p.d", {}, {"t.d", "t.o"}},
      {"--plan's record of what it read", "p.seen", {}, {"p", "p.0/list", "p.d", "t.d", "t.o"}},
      {"--shard's contents", "p.0/list.contents", shard_args, planned},
      {"--shard's index", "p.0/list.index", shard_args,
       and_(planned, {"p.0/list.contents", "p.0/list.d", "p.0/list.seen"})},
      {"--shard's depfile", "p.0/list.d", shard_args, and_(planned, {"p.0/list.contents"})},
      {"--shard's record of what it read", "p.0/list.seen", shard_args,
       and_(planned, {"p.0/list.contents", "p.0/list.d"})},
  };
  // Where the generator has gzip's library: the index of a run with forms,
  // written after the depfile and the record of what it read.
  if (missing_encodings({"gzip"}).empty()) {
    outputs.push_back(
        {"--output's index of its forms", "t.o.index", with_forms, {"t.d", "t.o.seen"}});
  }
  for (const output& o : outputs) {
    for (const thing& t : things) {
      SCOPED_TRACE("case: " + o.label + ", " + t.label);
      try {
        const scratch s;
        make_common_tree(s);
        const bool shard = o.name.starts_with("p.0/list.");
        if (shard) {
          ASSERT_EQ(run(plan(s)).exit_status, 0);
          for (const char* old : {"p.0/list.contents", "p.0/list.index", "p.0/list.d"}) {
            write_file(s.path("out/") + old, "old");
          }
        }
        const std::string at = s.path("out/" + o.name);
        fs::create_directories(fs::path(at).parent_path());
        std::error_code ignored;
        fs::remove(at, ignored);
        t.make(at, s);
        const std::string before = what_is_at(at);
        const std::string victim = what_is_at(s.path("victim"));
        std::vector<std::string> argv{generator};
        if (o.args.empty()) {
          argv = plan(s);
        } else {
          argv.insert(argv.end(), o.args.begin(), o.args.end());
        }
        const run_result r = run(argv, in_dir(s.root()));
        EXPECT_EQ(r.exit_status, 1);
        const std::string shown = o.args.empty() ? at : "out/" + o.name;
        EXPECT_EQ(r.err, "builtin-tree-gen: " + shown + ": is " + t.kind +
                             ", not a regular file that an output may replace\n");
        EXPECT_EQ(what_is_at(at), before);
        EXPECT_EQ(what_is_at(s.path("victim")), victim);
        std::vector<std::string> left;
        for (const std::string& name : names_in(s.path("out"))) {
          if (name == "p.0") {
            for (const std::string& in_shard : names_in(s.path("out/p.0"))) {
              if (!in_shard.ends_with(".links")) left.push_back("p.0/" + in_shard);
            }
          } else if (!name.ends_with(".links")) {
            left.push_back(name);
          }
        }
        std::erase(left, o.name);
        EXPECT_EQ(left, o.left);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

TEST(output, write_cut_short_by_a_size_limit_leaves_nothing_behind) {
  const scratch s;
  make_common_tree(s);
  // A source of a few KiB: more than the 1 KiB the limit lets through.
  for (int i = 0; i < 40; ++i) write_file(s.path("in/d/f" + std::to_string(i)), "x");
  std::string command = "ulimit -f 1 && exec '" + generator + "'";
  for (const std::string& arg : standard_args) command += " '" + arg + "'";
  run_options o = in_dir(s.root());
  const run_result r = shell(command, o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "builtin-tree-gen: out/t.o: cannot be written: file too large\n");
  EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
}

// Runs at the same time on the same outputs each put a whole output in
// place, and none removes what another put there: the outputs at the end
// are those of one run, their links all there, with no temporary file left.
TEST(output, runs_at_the_same_time_on_one_output) {
  const scratch s;
  make_common_tree(s);
  write_file(s.path("in/d/colon:"), "a name made into a link");
  write_file(s.path("in/d/hash#"), "another");
  // The same generator run once, alone, to another output.
  ASSERT_EQ(run({generator, "--variable", "t", "--output", s.path("alone.o"), "--base",
                 s.path("in"), "--", "d"})
                .exit_status,
            0);
  const std::vector<std::string> argv = with_standard_args();
  constexpr int runs = 30;
  std::vector<run_result> results(runs);
  std::vector<std::thread> threads;
  threads.reserve(runs);
  for (run_result& r : results) {
    threads.emplace_back([&] { r = run(argv, in_dir(s.root())); });
  }
  for (std::thread& t : threads) t.join();
  for (const run_result& r : results) {
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(names_in(s.path("out")),
            (std::vector<std::string>{"t.d", "t.d.links", "t.o", "t.o.seen"}));
  EXPECT_EQ(read_file(s.path("out/t.o")), read_file(s.path("alone.o")));
  EXPECT_EQ(names_in(s.path("out/t.d.links")), (std::vector<std::string>{"0", "1"}));
  const std::string depfile = read_file(s.path("out/t.d"));
  for (const char* link : {"0", "1"}) {
    EXPECT_NE(depfile.find(std::string("out/t.d.links/") + link), std::string::npos) << depfile;
    EXPECT_TRUE(fs::exists(s.path("out/t.d.links/") + link)) << link;
  }
}

// A run that fails removes the old outputs it found when it began, and none
// that another run has put in their place since.
TEST(output, a_failed_run_leaves_what_another_run_wrote_meanwhile) {
  const scratch s;
  make_common_tree(s);
  // The runs that fail read their reference objects from FIFOs: they have
  // begun, and wait, while another run writes the outputs.
  constexpr int failing = 5;
  std::vector<run_result> results(failing);
  std::vector<std::thread> threads;
  for (int i = 0; i < failing; ++i) {
    const std::string like = s.path("like" + std::to_string(i));
    make_fifo(like);
    const std::vector<std::string> argv = with_standard_args({generator, "--like", like});
    threads.emplace_back([&results, i, argv, &s] { results[i] = run(argv, in_dir(s.root())); });
  }
  try {
    std::vector<int> fds;
    fds.reserve(failing);
    for (int i = 0; i < failing; ++i)
      fds.push_back(fifo_writer(s.path("like" + std::to_string(i))));
    const run_result r = run(with_standard_args(), in_dir(s.root()));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    for (const int fd : fds) fill_fifo(fd, "not an object");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  for (std::thread& t : threads) t.join();
  for (const run_result& r : results) {
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(r.err.starts_with("builtin-tree-gen: " + s.path("like"))) << r.err;
  }
  EXPECT_EQ(names_in(s.path("out")),
            (std::vector<std::string>{"t.d", "t.d.links", "t.o", "t.o.seen"}));
  EXPECT_NE(read_file(s.path("out/t.o")), "old");
  EXPECT_NE(read_file(s.path("out/t.d")), "old");
}

// The temporary files in `dir` of the output `name`: "<name>.tmp.XXXXXX".
std::vector<std::string> temporaries_of(const std::string& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(dir)) {
    if (n.starts_with(name + ".tmp.")) out.push_back(n);
  }
  return out;
}

// A run killed before it is done leaves its temporary file; the next run on
// the same output removes it, and no other: not one of a live run, nor one
// of another output, nor what only looks like one. Each held run writes the
// object from a plan whose shard index is a FIFO, which it reads once it
// has made its temporary file.
TEST(output, removes_the_temporary_files_of_killed_runs_only) {
  const scratch s;
  make_common_tree(s);
  const steps by_steps{s, {"d"}, 1};
  ASSERT_EQ(by_steps.all().exit_status, 0);
  const std::string index = by_steps.plan() + ".0/list.index";
  const std::string index_bytes = read_file(index);
  check(::unlink(index.c_str()) == 0, "unlink " + index);
  make_fifo(index);
  const auto held_run = [&] {
    return std::make_unique<background_process>(
        std::vector<std::string>{generator, "--from-plan", by_steps.plan(), "--variable", "t",
                                 "--output", s.path("out/t.o")});
  };
  // Until a run has made a temporary file of its own, one not there before.
  const auto wait_for_a_new_temporary = [&](const std::vector<std::string>& before) {
    std::vector<std::string> now = before;
    const auto made = [&] {
      return std::any_of(now.begin(), now.end(), [&](const std::string& n) {
        return std::find(before.begin(), before.end(), n) == before.end();
      });
    };
    for (int i = 0; i < 60000 && !made(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      now = temporaries_of(s.path("out"), "t.o");
    }
    EXPECT_TRUE(made());
    return now;
  };
  // Like a temporary file, but not one: another output's, a directory, a
  // link, a name of another length.
  write_file(s.path("out/u.o.tmp.abcdef"), "u");
  make_dir(s.path("out/t.o.tmp.dirdir"));
  make_symlink("t.o", s.path("out/t.o.tmp.linkln"));
  write_file(s.path("out/t.o.tmp.abcdefg"), "7");
  const std::vector<std::string> lookalikes{"t.o.tmp.abcdefg", "t.o.tmp.dirdir", "t.o.tmp.linkln"};
  const std::vector<std::string> one_run{
      generator, "--variable", "t",  "--output", s.path("out/t.o"),
      "--base",  s.path("in"), "--", "d"};
  std::vector<std::string> there = temporaries_of(s.path("out"), "t.o");
  for (int killed = 1; killed <= 3; ++killed) {
    SCOPED_TRACE("killed run " + std::to_string(killed));
    auto held = held_run();
    there = wait_for_a_new_temporary(there);
    held->stop(std::chrono::milliseconds(0));
    // Each run removed the one killed before it.
    EXPECT_EQ(there.size(), lookalikes.size() + 1);
  }
  {
    SCOPED_TRACE("a live run's temporary file stays");
    auto live = held_run();
    there = wait_for_a_new_temporary(there);
    EXPECT_EQ(there.size(), lookalikes.size() + 1);
    const run_result r = run(one_run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(temporaries_of(s.path("out"), "t.o"), there);
    fill_fifo(fifo_writer(index), index_bytes);
    for (int i = 0; i < 60000 && live->running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(live->stop().exit_status, 0);
  }
  EXPECT_EQ(temporaries_of(s.path("out"), "t.o"), lookalikes);
  EXPECT_EQ(read_file(s.path("out/u.o.tmp.abcdef")), "u");
  const std::string dump = dumped(s, s.path("out/t.o"));
  EXPECT_NE(dump.find("\"d/file.txt\" 5 \"file\\x0a\""), std::string::npos) << dump;
}

}  // namespace
