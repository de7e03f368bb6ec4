// The generator's command line (generator/main.cpp): the arguments it takes
// and those it refuses, and usage, help and version as users expect of a
// command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "refusal.hpp"
#include "scratch.hpp"
#include "tests/consumers/dump.hpp"  // escaped(), as dump_t prints paths and contents

namespace {

using namespace builtin_tree::testing;
using namespace std::string_literals;

// The DIRs go last, after "--", so that an empty one or one that begins with '-' still counts as a
// DIR and not as an option. A caller that needs one more option has to put it in front, since an
// argument after "--" would be a DIR too. The paths are relative, so they hold only for a run
// started in the scratch directory.
std::vector<std::string> with_dirs(std::vector<std::string> dirs) {
  std::vector<std::string> args{"--variable", "t",      "--output", "out/t.o", "--depfile",
                                "out/t.d",    "--base", "in",       "--"};
  args.insert(args.end(), dirs.begin(), dirs.end());
  return args;
}

// All but the variable is as a good run has it, so a refusal can only be about the variable. It is
// passed as an argument of its own, which lets the empty name reach the generator as a value.
std::vector<std::string> with_variable(const std::string& variable) {
  return {"--variable", variable, "--output", "out/t.o", "--depfile",
          "out/t.d",    "--base", "in",       "--",      "d"};
}

// Shared by the loop over malformed DIRs and the case of a DIR that is not UTF-8. The text for
// --prefix below differs, as that also takes ".".
constexpr std::string_view invalid_path_reason =
    "not a valid path: it must be relative, with no empty, \".\" or \"..\" element";

// The cases written out come first, then loops add those that differ only in a value, and one call
// at the end runs the whole table. Each case has one thing wrong with it, so the reason it expects
// can't come from another refusal.
TEST(command_line, refuses_invalid_arguments) {
  // A refusal names an option together with its value, joined by a space. Where the value is empty
  // or not given, that space stays: "--variable " and "--shards " below end in it on purpose. Of
  // two DIRs that overlap, the one given later is named, so "d", "d/sub" names d/sub, and the
  // other order names d.
  std::vector<refusal> cases{
      {"missing DIR", {}, with_dirs({"missing"}), "in/missing", true, "no such file or directory"},
      {"DIR that is a regular file", {}, with_dirs({"plain"}), "in/plain", true, "not a directory"},
      {"DIR inside DIR",
       {},
       with_dirs({"d", "d/sub"}),
       "d/sub",
       false,
       "overlaps another directory to embed"},
      {"DIR around DIR",
       {},
       with_dirs({"d/sub", "d"}),
       "d",
       false,
       "overlaps another directory to embed"},
      {"the base and a DIR",
       {},
       with_dirs({".", "d"}),
       "d",
       false,
       "overlaps another directory to embed"},
      {"the same DIR twice",
       {},
       with_dirs({"d", "d"}),
       "d",
       false,
       "overlaps another directory to embed"},
      {"no DIR",
       {},
       with_dirs({}),
       "DIR",
       false,
       "at least one directory is required",
       {"t.o", "t.d"}},
      {"no --variable",
       {},
       {"--output", "out/t.o", "--depfile", "out/t.d", "--base", "in", "--", "d"},
       "--variable ",
       false,
       "must be a C++ identifier",
       {"t.o", "t.d"}},
      {"no --output",
       {},
       {"--variable", "t", "--base", "in", "--", "d"},
       "--output",
       false,
       "is required",
       {"t.o", "t.d"}},
      {"option without its value",
       {},
       {"--variable", "t", "--output", "out/t.o", "--base", "in", "d", "--depfile"},
       "--depfile",
       false,
       "needs a value",
       {"t.o", "t.d"}},
      {"unknown option",
       {},
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--frobnicate", "--base",
        "in", "--", "d"},
       "--frobnicate",
       false,
       "unknown option (see --help)",
       {"t.o", "t.d"}},
      {"unknown option before --output",
       {},
       {"--frobnicate", "--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--base",
        "in", "--", "d"},
       "--frobnicate",
       false,
       "unknown option (see --help)",
       {"t.o", "t.d"}},
      {"a digest it does not lay in",
       {},
       {"--variable", "t", "--output", "out/t.o", "--digest", "md5", "--base", "in", "d"},
       "--digest md5",
       false,
       "must be sha256",
       {"t.o", "t.d"}},
      {"no digest named \"none\"",
       {},
       {"--variable", "t", "--output", "out/t.o", "--digest", "none", "--base", "in", "d"},
       "--digest none",
       false,
       "must be sha256",
       {"t.o", "t.d"}},
      {"--live with a depfile, which names nothing it reads",
       {},
       {"--live", "--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--", "d"},
       "--live",
       false,
       "names DIRs for the program to read, in one run without a depfile",
       {"t.o", "t.d"}},
      {"--live with a list",
       {},
       {"--live", "--variable", "t", "--output", "out/t.o", "--files", "list"},
       "--live",
       false,
       "names DIRs for the program to read, in one run without a depfile",
       {"t.o", "t.d"}},
      {"--live with compressed forms, which the program does not read",
       {},
       {"--live", "--variable", "t", "--output", "out/t.o", "--compress", "gzip", "--", "d"},
       "--live",
       false,
       "lays in no compressed forms: the program reads the files as they are",
       {"t.o", "t.d"}},
      {"--live for the walk of the steps",
       {},
       {"--live", "--plan", "out/p", "--shards", "1", "--", "d"},
       "--live",
       false,
       "names DIRs for the program to read, in one run without a depfile",
       {"t.o", "t.d"}},
      {"the walk without a count of shards",
       {},
       {"--plan", "out/p", "--base", "in", "d"},
       "--shards ",
       false,
       "must be a number from 1 to 999999",
       {"t.o", "t.d"}},
      {"the look at steps with an empty count of shards, not that of one run",
       {},
       {"--look", "out/p", "--shards="},
       "--shards ",
       false,
       "must be a number from 1 to 999999",
       {"t.o", "t.d"}},
      {"the look at steps with no shards",
       {},
       {"--look", "out/p", "--shards", "0"},
       "--shards 0",
       false,
       "must be a number from 1 to 999999",
       {"t.o", "t.d"}},
      {"--files with a DIR",
       {},
       {"--variable", "t", "--output", "out/t.o", "--files", "list", "--", "d"},
       "d",
       false,
       "is a DIR, which --files does not take: its list names every file",
       {"t.o", "t.d"}},
      {"--files for the walk of the steps",
       {},
       {"--plan", "out/p", "--shards", "1", "--files", "list"},
       "--files",
       false,
       "lays a tree in by one step, not by the steps of --plan",
       {"t.o", "t.d"}},
      {"--files for the object of the steps",
       {},
       {"--from-plan", "out/p", "--variable", "t", "--output", "out/t.o", "--files", "list"},
       "--files",
       false,
       "lays a tree in by one step, not by the steps of --plan",
       {"t.o", "t.d"}},
      {"--exclude with --files",
       {},
       {"--variable", "t", "--output", "out/t.o", "--exclude", "*.map", "--files", "list"},
       "--exclude",
       false,
       "goes with DIRs: a list names each file and its tree path itself",
       {"t.o", "t.d"}},
      {"--prefix with --files",
       {},
       {"--variable", "t", "--output", "out/t.o", "--prefix", "static", "--files", "list"},
       "--prefix",
       false,
       "goes with DIRs: a list names each file and its tree path itself",
       {"t.o", "t.d"}},
      {"--files naming no list",
       {},
       {"--variable", "t", "--output", "out/t.o", "--files="},
       "--files",
       false,
       "needs the path of a list",
       {"t.o", "t.d"}},
      {"--files naming a list that is not there",
       {},
       {"--variable", "t", "--output", "out/t.o", "--files", "missing"},
       "missing",
       false,
       "cannot be read: no such file or directory",
       {"t.d"}},
      {"a digest for a shard",
       {},
       {"--shard", "out/p.0/list", "--digest", "sha256"},
       "--digest",
       false,
       "goes to --plan, whose plan the other steps follow",
       {"t.o", "t.d"}},
      {"an encoding it does not lay in",
       {},
       {"--variable", "t", "--output", "out/t.o", "--compress", "deflate", "--base", "in", "d"},
       "--compress deflate",
       false,
       "must be gzip, br or zstd",
       {"t.o", "t.d"}},
      {"an encoding named as Accept-Encoding does not",
       {},
       {"--variable", "t", "--output", "out/t.o", "--compress", "GZIP", "--base", "in", "d"},
       "--compress GZIP",
       false,
       "must be gzip, br or zstd",
       {"t.o", "t.d"}},
      {"an encoding for a shard",
       {},
       {"--shard", "out/p.0/list", "--compress", "br"},
       "--compress",
       false,
       "goes to --plan, whose plan the other steps follow",
       {"t.o", "t.d"}},
      {"an encoding for the object of the steps",
       {},
       {"--from-plan", "out/p", "--variable", "t", "--output", "out/t.o", "--compress", "gzip"},
       "--compress",
       false,
       "goes to --plan, whose plan the other steps follow",
       {"t.o", "t.d"}},
  };
  // Each pattern goes with the one reason it must get, which also fixes which rule is looked at
  // first: "/" is called absolute, though it has no element with a name either. A single slash at
  // the end, "a/", is not among these, while a prefix and a DIR are refused for it below.
  for (const auto& [pattern, why] : std::vector<std::pair<std::string, std::string>>{
           {"", "it is empty"},
           {"/", "it is absolute; it must be relative"},
           {"/a", "it is absolute; it must be relative"},
           {"a//b", "it has an empty, \".\" or \"..\" element"},
           {"a/../b", "it has an empty, \".\" or \"..\" element"},
           {"..", "it has an empty, \".\" or \"..\" element"},
           {"./a", "it has an empty, \".\" or \"..\" element"},
           {"a//", "it has an empty, \".\" or \"..\" element"},
           {"bad\xff", "it is not well-formed UTF-8"},
       }) {
    // --exclude and its pattern go in front of what with_dirs() gives, ahead of its "--".
    std::vector<std::string> args = with_dirs({"d"});
    args.insert(args.begin(), {"--exclude", pattern});
    // The message spells a byte that is not UTF-8 as an escape: the pattern's one byte 0xff comes
    // out as the four characters \xff. The other patterns are expected in it unchanged.
    cases.push_back({"--exclude \"" + pattern + "\"",
                     {},
                     args,
                     "--exclude " + (pattern == "bad\xff" ? std::string("bad\\xff") : pattern),
                     false,
                     "is not a pattern: " + why,
                     {"t.o", "t.d"}});
  }
  // "." is not in the list, because it is a prefix the generator takes, as the reason itself says.
  for (const char* prefix : {"", "/", "/a", "a/", "a//b", "a/../b", "..", "./a", "bad\xff"}) {
    std::vector<std::string> args = with_dirs({"d"});
    args.insert(args.begin(), {"--prefix", prefix});
    // The prefix is a plain pointer here, so it is compared through a string_view; == between it
    // and the literal would compare addresses and not bytes.
    cases.push_back(
        {"--prefix \"" + std::string(prefix) + "\"",
         {},
         args,
         "--prefix " + std::string(prefix == std::string_view("bad\xff") ? "bad\\xff" : prefix),
         false,
         "not a valid path: it must be \".\" or relative, with no empty, \".\" or "
         "\"..\" element",
         {"t.o", "t.d"}});
  }
  // Options that only the walk takes, each given to another of the steps. An option is a list, as
  // --follow-symlinks has no value and the others have one; its first element is what the refusal
  // names.
  for (const auto& [option, step] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--exclude", "*.map"}, "--shard"},
           {{"--prefix", "."}, "--look"},
           {{"--follow-symlinks"}, "--from-plan"},
       }) {
    // Each step gets the arguments it needs besides, so that the option out of place is all that
    // is left to refuse: --look its count of shards, --from-plan the variable and the output.
    // --shard reads a list below out/p.0 and not the plan's own path, so its arguments are
    // replaced whole.
    std::vector<std::string> args{step, "out/p"};
    if (step == "--shard") args = {step, "out/p.0/list"};
    if (step == "--look") args.insert(args.end(), {"--shards", "1"});
    if (step == "--from-plan") args.insert(args.end(), {"--variable", "t", "--output", "out/t.o"});
    args.insert(args.end(), option.begin(), option.end());
    cases.push_back({option.front() + " for " + step,
                     {},
                     args,
                     option.front(),
                     false,
                     "goes to --plan, whose plan the other steps follow",
                     {"t.o", "t.d"}});
  }
  // The walk writes a plan and no object, so there is nothing that --restat could leave as it was.
  cases.push_back({"--restat for the walk",
                   {},
                   {"--plan", "out/p", "--shards", "1", "--restat", "--base", "in", "d"},
                   "--restat",
                   false,
                   "goes to a run that writes the object in one step",
                   {"t.o", "t.d"}});
  // The rule is about the spelling alone: "a/../b" and "d/." are refused even where they would
  // lead to a directory that exists. "." by itself is a DIR the generator takes, as the case of
  // the base and a DIR above relies on.
  for (const char* dir : {"/abs", "a/../b", "a//b", "a/", "./a", "", "..", "d/."}) {
    cases.push_back({"DIR \"" + std::string(dir) + "\"",
                     {},
                     with_dirs({dir}),
                     dir,
                     false,
                     std::string(invalid_path_reason)});
  }
  // Apart from the loop above, which expects a DIR in the message just as it was given; here the
  // byte 0xff is spelled out as \xff.
  cases.push_back({"DIR not well-formed UTF-8",
                   {},
                   with_dirs({"bad\xff"}),
                   "bad\\xff",
                   false,
                   std::string(invalid_path_reason)});
  // A name is one or more identifiers with exactly "::" between them, so a colon too few or too
  // many, an empty element at either end and a digit at the start of a later element are all
  // refused. "std::1x" is here and not with the std names below because its spelling is judged
  // before its namespace.
  for (const char* variable :
       {"1x", "a-b", "", "a b", "::x", "x::", "x:::y", "x:y", "x::1y", "x::::y", "std::1x"}) {
    cases.push_back({"--variable \"" + std::string(variable) + "\"",
                     {},
                     with_variable(variable),
                     "--variable " + std::string(variable),
                     false,
                     "must be a C++ identifier",
                     {"t.o", "t.d"}});
  }
  // No program may add to namespace std, with a header or without, as
  // builtin_tree_embed() says.
  for (const char* variable : {"std::x", "std::app::x"}) {
    // The advice puts app:: before the whole name, so std::x is told app::std::x. The next test
    // shows that the generator takes that very name; a change to one of them has to keep the other
    // true.
    cases.push_back({"--variable \"" + std::string(variable) + "\"",
                     {},
                     with_variable(variable),
                     "--variable " + std::string(variable),
                     false,
                     "cannot name a tree: std, builtin_tree and main mean something else there; "
                     "choose another name, or qualify it by a namespace of your own (app::" +
                         std::string(variable) + ")",
                     {"t.o", "t.d"}});
  }
  // Keywords and alternative tokens, old and new, alone and as an element.
  for (const auto& [variable, keyword] : std::vector<std::pair<std::string, std::string>>{
           {"class", "class"},
           {"and", "and"},
           {"or", "or"},
           {"not", "not"},
           {"xor", "xor"},
           {"bitand", "bitand"},
           {"xor_eq", "xor_eq"},
           {"concept", "concept"},
           {"requires", "requires"},
           {"co_await", "co_await"},
           {"char8_t", "char8_t"},
           {"alignas", "alignas"},
           {"wchar_t", "wchar_t"},
           {"app::class", "class"},
           {"namespace::assets", "namespace"},
           {"app::int::x", "int"},
       }) {
    // The message names the whole variable, but its reason names only the element at fault: for
    // app::int::x that is int.
    cases.push_back({"--variable \"" + variable + "\"",
                     {},
                     with_variable(variable),
                     "--variable " + variable,
                     false,
                     keyword + " is a C++ keyword",
                     {"t.o", "t.d"}});
  }
  // Nothing has run up to here: the code above only fills the table.
  expect_refusals(cases);
}

// Names like keywords, and those that only mean something in some places,
// are identifiers; std is a namespace of the program's own below another.
TEST(command_line, takes_variables_that_are_not_keywords) {
  // final, override, import and module mean something special only in some places. The others hold
  // a keyword as a part, as "andor" and "co_awaits" do, differ from one in case, as "Class" does,
  // or have std below another namespace. A check that looked for a keyword anywhere in the name,
  // or took no account of case, would refuse them.
  for (const char* variable :
       {"classy", "Class", "class_", "app::concepts", "final", "override", "import", "module",
        "andor", "xor_", "co_awaits", "app::std::x", "stdx::y"}) {
    SCOPED_TRACE(std::string("case: ") + variable);
    // A new directory for each name, so that no object of an earlier run is there.
    const scratch s;
    make_common_tree(s);
    // The paths come from the scratch directory here, so the run needs no working directory of its
    // own. The object isn't linked: the test asks only that the name is taken without a word.
    const run_result r = run({generator, "--variable", variable, "--output", s.path("out/t.o"),
                              "--base", s.path("in"), "--", "d"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// The command line as users expect of a command: usage with no arguments,
// help and version on standard output, "--name=value" for every option that
// takes a value and for no other.
TEST(command_line, behaves_as_a_command) {
  // Only the start of the usage line, as the texts below are compared as beginnings; the help test
  // further down has the line whole.
  const std::string usage = "usage: builtin-tree-gen --variable NAME --output FILE";
  struct command {
    std::vector<std::string> args;
    int status;
    std::string out;                        // what standard output starts with
    std::string err;                        // what standard error starts with
    std::vector<std::string> written = {};  // outputs made, in out/
  };
  // No arguments at all gives usage on standard error and status 2, a refusal gives 1, and help
  // gives 0 even where required options are missing, as in "--variable t -h". A long option is
  // split at its first '=', so "--variable=app::x=y" has the value app::x=y, and "--help=" has a
  // value, if an empty one. A short option is not split: "-h=x" is unknown as a whole. An empty
  // --output counts as none given.
  const std::vector<command> commands{
      {{}, 2, "", usage},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--variable", "t", "-h"}, 0, usage, ""},
      {{"--version"}, 0, "builtin-tree-gen " BUILTIN_TREE_VERSION "\n", ""},
      {{"--help=x"}, 1, "", "builtin-tree-gen: --help=x: takes no value\n"},
      {{"--help="}, 1, "", "builtin-tree-gen: --help=: takes no value\n"},
      {{"--version=1"}, 1, "", "builtin-tree-gen: --version=1: takes no value\n"},
      {{"-h=x"}, 1, "", "builtin-tree-gen: -h=x: unknown option (see --help)\n"},
      {{"--frobnicate=1"},
       1,
       "",
       "builtin-tree-gen: --frobnicate=1: unknown option (see --help)\n"},
      {{"--variable=app::assets", "--output=out/t.o", "--depfile=out/t.d", "--base=in", "--", "d"},
       0,
       "",
       "",
       {"t.d", "t.d.links", "t.o", "t.o.seen"}},
      {{"--variable=t", "--output", "out/t.o", "--base=in", "d"}, 0, "", "", {"t.o"}},
      {{"--variable=app::x=y", "--output=out/t.o", "--base=in", "d"},
       1,
       "",
       "builtin-tree-gen: --variable app::x=y: must be a C++ identifier\n"},
      {{"--variable=", "--output=out/t.o", "--base=in", "d"},
       1,
       "",
       "builtin-tree-gen: --variable : must be a C++ identifier\n"},
      {{"--variable=t", "--output=", "--base=in", "d"},
       1,
       "",
       "builtin-tree-gen: --output: is required\n"},
  };
  for (const command& c : commands) {
    // The arguments themselves are the label, each with a space before it, so the case with none
    // shows as "case:" alone.
    std::string label;
    for (const std::string& arg : c.args) label += " " + arg;
    SCOPED_TRACE("case:" + label);
    const scratch s;
    make_common_tree(s);
    // The common tree comes with both outputs already in out/. They are removed so that the names
    // listed at the end are those this run made; check() also fails the test should the tree no
    // longer have them.
    check(::unlink(s.path("out/t.o").c_str()) == 0 && ::unlink(s.path("out/t.d").c_str()) == 0,
          "unlink");
    std::vector<std::string> argv{generator};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const run_result r = run(argv, in_dir(s.root()));
    EXPECT_EQ(r.exit_status, c.status);
    // Every text starts with the empty one, so this alone would let output pass where none is
    // expected. The comparison of the two empty() values closes that gap, and the same pair
    // follows for standard error.
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_EQ(r.out.empty(), c.out.empty()) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.err.empty(), c.err.empty()) << r.err;
    // With a depfile the run leaves t.d.links and t.o.seen beside its two outputs; without one it
    // leaves t.o alone. A run that is refused or prints help must leave out/ empty.
    EXPECT_EQ(names_in(s.path("out")), c.written);
  }
}

// --digest as a Makefile's rule or a Meson custom_target spells it: its
// value after it or after '=', before, among or after the other options and
// the DIRs, in one run or in the walk of a large tree's steps. sha256 lays
// each file's SHA-256 in, as coreutils' sha256sum gives it; any other value,
// the empty one of an unset variable too, is refused by name and writes
// nothing; of two, the last counts.
TEST(command_line, takes_sha256_as_the_only_digest_however_it_is_spelled) {
  // What args holds depends on by_steps: the whole command line of one run, or only the options
  // added to the walk, as the steps fill in the rest.
  struct digest_case {
    std::string label;
    std::vector<std::string> args;  // for one run, or for the walk of the steps
    bool by_steps = false;
    // Optional, because the empty value is itself refused: "" expects a refusal that names
    // nothing, while no value at all expects the run to succeed.
    std::optional<std::string> refused = {};  // the value that the refusal names
  };
  const std::vector<std::string> tail{"--base", "in", "d"};
  // Puts the digest's arguments between the other options and the DIRs. The cases that need it
  // first or last on the line are written out whole.
  const auto one_run = [&](std::vector<std::string> digest) {
    std::vector<std::string> args{"--variable", "t", "--output", "out/t.o"};
    args.insert(args.end(), digest.begin(), digest.end());
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // "--digest md5 --digest sha256" passes, so a value that a later one replaces is not refused;
  // the other way round it is, and md5 is named. Values are compared byte by byte: capitals, a
  // dash or a space at the end make another value, and "--digest=sha256=1" has the value sha256=1.
  const std::vector<digest_case> cases{
      {"the value after the option", one_run({"--digest", "sha256"})},
      {"the value after '='", one_run({"--digest=sha256"})},
      {"first on the line",
       {"--digest", "sha256", "--variable", "t", "--output", "out/t.o", "--base", "in", "d"}},
      {"after the DIRs",
       {"--variable", "t", "--output", "out/t.o", "--base", "in", "d", "--digest", "sha256"}},
      {"with a depfile, as Make and Meson run it",
       one_run({"--depfile", "out/t.d", "--digest=sha256"})},
      {"the last of two", one_run({"--digest", "md5", "--digest", "sha256"})},
      {"in the walk", {"--digest", "sha256"}, true},
      {"in the walk, after '='", {"--digest=sha256"}, true},
      {"another digest", one_run({"--digest", "md5"}), false, "md5"},
      {"another digest after '='", one_run({"--digest=md5"}), false, "md5"},
      {"in capitals", one_run({"--digest", "SHA256"}), false, "SHA256"},
      {"spelled with a dash", one_run({"--digest=sha-256"}), false, "sha-256"},
      {"with a space after it", one_run({"--digest", "sha256 "}), false, "sha256 "},
      {"with more after '='", one_run({"--digest=sha256=1"}), false, "sha256=1"},
      {"none", one_run({"--digest", "none"}), false, "none"},
      {"empty after '='", one_run({"--digest="}), false, ""},
      {"empty after the option", one_run({"--digest", ""}), false, ""},
      {"the last of two refused", one_run({"--digest", "sha256", "--digest", "md5"}), false, "md5"},
      {"another digest in the walk", {"--digest", "md5"}, true, "md5"},
      {"empty in the walk", {"--digest="}, true, ""},
  };
  // Not the common tree, which has outputs in out/ from the start: here out/ is empty, so a
  // refused run can be shown to write nothing. One file has three bytes and the other none, since
  // an empty file has a digest too.
  const auto make_tree = [](const scratch& s) {
    make_dir(s.path("in"));
    make_dir(s.path("in/d"));
    make_dir(s.path("out"));
    write_file(s.path("in/d/abc"), "abc");
    write_file(s.path("in/d/empty"), "");
  };
  // The dump that every accepted spelling must give, one run or steps. It starts with the
  // directory, which has no digest, and a line for each file follows in the order of the walk.
  std::string with_digests = "\"d/\"\n";
  {
    const scratch s;
    make_tree(s);
    for (const char* file : {"d/abc", "d/empty"}) {
      // The expected digests come from another program, so a mistake in the generator's own
      // hashing can't hide in both sides of the comparison.
      const run_result sum = run({"/usr/bin/sha256sum", s.path("in/") + file});
      ASSERT_EQ(sum.exit_status, 0) << sum.err;
      const std::string content = read_file(s.path("in/") + file);
      // A file's line is its path, its size, its content and its digest: for d/abc that is "d/abc"
      // 3 "abc" sha256 and 64 hex digits. sha256sum prints the digest first and the file's name
      // after it, so the first 64 characters are the digest.
      with_digests += escaped(file) + " " + std::to_string(content.size()) + " " +
                      escaped(content) + " sha256 " + sum.out.substr(0, 64) + "\n";
    }
  }
  for (const digest_case& c : cases) {
    SCOPED_TRACE("case: " + c.label);
    // An exception from the set-up or a run becomes a failure of this case, with its label, and
    // the loop goes on to the next one.
    try {
      const scratch s;
      make_tree(s);
      run_result r;
      if (c.by_steps) {
        // The case's options go to the walk, with the base added after them, and the tree is split
        // into two shards. A refusal of the walk comes back as the result, so both kinds of case
        // are checked alike from here on.
        std::vector<std::string> walk_options = c.args;
        walk_options.insert(walk_options.end(), {"--base", s.path("in")});
        r = steps{s, {"d"}, 2, walk_options}.all();
      } else {
        std::vector<std::string> argv{generator};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        r = run(argv, in_dir(s.root()));
      }
      if (c.refused) {
        EXPECT_EQ(r.exit_status, 1);
        // The whole message is compared, so a second complaint would fail too. For the empty value
        // it reads "--digest : must be sha256", with the space before the colon.
        EXPECT_EQ(r.err, "builtin-tree-gen: --digest " + *c.refused + ": must be sha256\n");
        EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
        continue;
      }
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // The steps and the one run leave their objects under different names, but the dump must be
      // the same: how a tree is laid in must not show in it.
      const run_result dumped = dump_of(s, s.path(c.by_steps ? "out/steps.o" : "out/t.o"));
      EXPECT_EQ(dumped.out, with_digests) << dumped.err;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Help was asked for, so it goes to standard output, where it can be piped, and leaves standard
// error empty. The newline and the two spaces before --arguments in the text looked for make sure
// that the option has a line of its own in the list, and is not just mentioned in a sentence.
TEST(command_line, help_prints_usage_on_standard_output) {
  const run_result r = run({generator, "--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(
      r.out.starts_with("usage: builtin-tree-gen --variable NAME --output FILE [--header FILE]\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
  EXPECT_NE(
      r.out.find("\n  --arguments FILE  take the arguments that FILE holds in place of this\n"),
      std::string::npos)
      << r.out;
}

// With --restat an object whose bytes would not change stays as it was,
// its time and identity kept, for a build tool that looks at it again after
// the step; any change writes it anew, and without --restat every run does.
TEST(command_line, restat_keeps_an_object_that_comes_out_the_same) {
  const scratch s;
  make_common_tree(s);
  std::vector<std::string> argv{generator, "--restat"};
  const std::vector<std::string> args = with_dirs({"d"});
  argv.insert(argv.end(), args.begin(), args.end());
  // What tells whether the object was written: its inode, which changes when a new file takes its
  // place, and its modification time to the nanosecond, which changes when it is written where it
  // is. Comparing the bytes could not tell an object left alone from one written again with the
  // same content.
  const auto object = [&] {
    struct stat st {};
    check(::stat(s.path("out/t.o").c_str(), &st) == 0, "stat");
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  };
  ASSERT_EQ(run(argv, in_dir(s.root())).exit_status, 0);
  const std::string first = object();
  const std::string bytes = read_file(s.path("out/t.o"));
  // The new file changes the directory, and the new option changes the arguments, but the pattern
  // keeps the file out of the tree. The object's bytes therefore come out the same, and only they
  // may decide.
  write_file(s.path("in/d/sub/added.tmp"), "x");
  // Position 2 is just after the generator and --restat, and so ahead of the "--" that ends the
  // options.
  argv.insert(argv.begin() + 2, {"--exclude", "*.tmp"});
  ASSERT_EQ(run(argv, in_dir(s.root())).exit_status, 0);
  EXPECT_EQ(object(), first) << "a file left out was added";
  EXPECT_EQ(read_file(s.path("out/t.o")), bytes);

  // As long as the old content, "inner" and a newline, so the size of the file gives no hint: the
  // object has to change for its bytes alone.
  write_file(s.path("in/d/sub/inner.txt"), "INNER\n");
  ASSERT_EQ(run(argv, in_dir(s.root())).exit_status, 0);
  const std::string changed = object();
  EXPECT_NE(changed, first);
  EXPECT_NE(read_file(s.path("out/t.o")), bytes);

  // Nothing in the tree has changed since the last run, so the bytes would be the same again. That
  // the object is written all the same comes only from the missing --restat.
  argv.erase(std::find(argv.begin(), argv.end(), "--restat"));
  ASSERT_EQ(run(argv, in_dir(s.root())).exit_status, 0);
  EXPECT_NE(object(), changed) << "without --restat";
}

}  // namespace

// `args` as an arguments file spells them: a line each, with a backslash, a
// tab and a newline escaped.
std::string arguments_file(const std::vector<std::string>& args) {
  // Each argument ends in a newline, the last one too, so an empty argument is an empty line and
  // is not lost. The argument p\;q, for one, becomes the line p\\;q.
  std::string out;
  for (const std::string& arg : args) {
    for (const char c : arg) {
      // The last branch makes a string and not a char, so that all branches have one type to be
      // appended as.
      out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    }
    out += '\n';
  }
  return out;
}

// --arguments FILE stands for the arguments FILE holds, whatever bytes they
// hold, where it is on the command line: the object and the depfile come
// out as with the same arguments given on the command line itself.
TEST(command_line, takes_arguments_from_a_file_as_if_given_there) {
  // Names that Make, a shell, CMake's lists or the arguments file itself would read as something
  // else. "-d" is one of them, so a list that holds it needs "--" before it.
  const std::vector<std::string> odd{"d$(x)", "d;1", "d\\", "d\"'`", "d\nx", "d\tx", "-d", "d#%"};
  // The file stands between before and after, so a case can show that its arguments count at that
  // place and not at the start or the end of the line.
  struct arguments_case {
    std::string label;
    std::vector<std::string> before;  // on the command line, before --arguments
    std::vector<std::string> in_file;
    std::vector<std::string> after = {};  // on the command line, after it
  };
  std::vector<std::string> all_dirs{"--"};
  all_dirs.insert(all_dirs.end(), odd.begin(), odd.end());
  // In the first case the pattern is \\*, an escaped backslash and then a star, so it matches
  // names that begin with a backslash; in the file each of its backslashes is doubled again. The
  // last case is refused both ways, an empty pattern being none: it shows that an empty line is
  // read as an argument and not skipped.
  const std::vector<arguments_case> cases{
      {"every option in the file",
       {},
       {"--variable", "t",         "--output", "out/t.o",   "--depfile", "out/t.d", "--base",
        "in",         "--exclude", "*$(x)*",   "--exclude", "\\\\*",     "--",      "d",
        "d$(x)",      "d;1",       "d\\",      "d\nx",      "d\tx",      "-d"}},
      {"the DIRs alone in the file",
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--base", "in"},
       all_dirs},
      {"options on both sides of it, a value after '='",
       {"--variable=t"},
       {"--output", "out/t.o", "--prefix", "p$(x)\n;\\q"},
       {"--base=in", "--depfile", "out/t.d", "--", "d", "d#%"}},
      {"an empty line, an empty argument, as the last",
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--base", "in"},
       {"--exclude", ""},
       {"--", "d"}},
  };
  for (const arguments_case& c : cases) {
    SCOPED_TRACE("case: " + c.label);
    try {
      const scratch s;
      make_common_tree(s);
      // Each directory's one file holds the directory's name, so the dump shows which of them were
      // laid in. With --prefix the files go right below the prefix, where two files f would meet;
      // the case with a prefix therefore names only one of these directories.
      for (const std::string& dir : odd) {
        make_dir(s.path("in/" + dir));
        write_file(s.path("in/" + dir + "/f"), dir);
      }
      // Only the first case has the patterns that leave these two files out. In the others that
      // succeed they are part of the tree, and both runs must agree on that as well.
      write_file(s.path("in/d/\\*"), "excluded by \\\\*");
      write_file(s.path("in/d/a$(x)b"), "excluded by *$(x)*");
      write_file(s.path("args"), arguments_file(c.in_file));
      std::vector<run_result> runs;
      std::vector<std::string> objects;
      std::vector<std::string> depfiles;
      // First the plain command line, whose results are what is expected, then the same arguments
      // from the file. Both runs write to the same paths, since a depfile names its output, so
      // each result has to be read before the next run replaces it.
      for (const bool from_file : {false, true}) {
        std::vector<std::string> argv{generator};
        argv.insert(argv.end(), c.before.begin(), c.before.end());
        if (from_file) {
          argv.insert(argv.end(), {"--arguments", "args"});
        } else {
          argv.insert(argv.end(), c.in_file.begin(), c.in_file.end());
        }
        argv.insert(argv.end(), c.after.begin(), c.after.end());
        runs.push_back(run(argv, in_dir(s.root())));
        // After a refusal out/ may still hold the outputs that the common tree came with. They say
        // nothing about this run, so an empty text stands for them.
        const bool made = runs.back().exit_status == 0;
        objects.push_back(made ? dumped(s, s.path("out/t.o")) : "");
        depfiles.push_back(made ? read_file(s.path("out/t.d")) : "");
      }
      // With the status, the messages are compared too, so an argument from the file is refused in
      // the same words as one given directly.
      EXPECT_EQ(runs[1].exit_status, runs[0].exit_status) << runs[1].err;
      EXPECT_EQ(runs[1].err, runs[0].err);
      EXPECT_EQ(objects[1], objects[0]);
      EXPECT_EQ(depfiles[1], depfiles[0]);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// What such a file leaves out, the model's view of the case above: the
// patterns reach the walk as written.
TEST(command_line, lays_in_what_the_patterns_of_an_arguments_file_leave_in) {
  const scratch s;
  make_common_tree(s);
  // Had $(x) been expanded to nothing on the way, as Make does with a variable that isn't set, the
  // pattern would be "ab": it would leave out the file ab and let this one in. The two files
  // together tell these cases apart.
  write_file(s.path("in/d/a$(x)b"), "out");
  write_file(s.path("in/d/ab"), "in");
  write_file(s.path("args"), arguments_file({"--exclude", "a$(x)b", "--prefix", "p\\;q"}));
  const run_result r = run({generator, "--variable", "t", "--output", "out/t.o", "--base", "in",
                            "--arguments=args", "--", "d"},
                           in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The prefix is p\;q. The file spells its backslash twice, the generator reads one, the dump
  // prints it as two, and the C++ literal doubles these to four. The files of d stand right below
  // the prefix, without the "d/" that they have when no prefix is given.
  EXPECT_EQ(dumped(s, s.path("out/t.o")),
            "\"p\\\\;q/\"\n"
            "\"p\\\\;q/ab\" 2 \"in\"\n"
            "\"p\\\\;q/file.txt\" 5 \"file\\x0a\"\n"
            "\"p\\\\;q/sub/\"\n"
            "\"p\\\\;q/sub/inner.txt\" 6 \"inner\\x0a\"\n");
}

TEST(command_line, refuses_an_arguments_file_that_is_not_well_formed) {
  // Gives the set-up of a case: a function that writes these bytes to the file args, without the
  // escaping that arguments_file() would do. The bytes are held by value, as the function runs
  // long after this call has returned. The parameter is a std::string so that the case with a NUL,
  // an s literal, keeps what comes after it; from a plain literal it would end there.
  const auto with_file = [](std::string bytes) {
    return [bytes = std::move(bytes)](const scratch& s) { write_file(s.path("args"), bytes); };
  };
  // No DIR is given, which would be refused as well. The cases expect the file's fault, so the
  // file has to be read and judged before the arguments are looked at as a whole.
  const std::vector<std::string> args{"--variable", "t",           "--output",
                                      "out/t.o",    "--arguments", "args"};
  const std::string backslash = "holds a backslash that escapes nothing: write \\\\, \\t or \\n";
  // A fault in the file is named as the file and its line, counted from 1: in "--base" and then
  // "in\x" the escape is in args:2. A last line without a newline counts as a line too.
  // --arguments inside the file is refused in both spellings, so a file can't name itself and be
  // read without end. The option without a value and the option with an empty one get different
  // reasons.
  expect_refusals({
      {"an escape of another byte",
       with_file("--base\nin\\x\n"),
       args,
       "args:2",
       false,
       backslash,
       {"t.o", "t.d"}},
      {"a backslash at the end",
       with_file("--base\nin\\"),
       args,
       "args:2",
       false,
       backslash,
       {"t.o", "t.d"}},
      {"a NUL",
       with_file("--base\ni\0n\n"s),
       args,
       "args:2",
       false,
       "holds a NUL byte, which no argument can",
       {"t.o", "t.d"}},
      {"--arguments in the file",
       with_file("--arguments\nargs\n"),
       args,
       "args:1",
       false,
       "holds --arguments, which only the command line may",
       {"t.o", "t.d"}},
      {"--arguments= in the file",
       with_file("--arguments=args\n"),
       args,
       "args:1",
       false,
       "holds --arguments, which only the command line may",
       {"t.o", "t.d"}},
      {"no file",
       {},
       args,
       "args",
       false,
       "cannot be read: no such file or directory",
       {"t.o", "t.d"}},
      {"no value",
       {},
       {"--variable", "t", "--output", "out/t.o", "--arguments"},
       "--arguments",
       false,
       "needs a value",
       {"t.o", "t.d"}},
      {"an empty value",
       {},
       {"--variable", "t", "--output", "out/t.o", "--arguments="},
       "--arguments",
       false,
       "needs the path of a file",
       {"t.o", "t.d"}},
  });
}
