// Values of a builtin_tree_embed() call that build files, shells and CMake's
// own lists read as their own: DIRECTORYs, EXCLUDE patterns, the PREFIX and
// the BASE with "$(", ";", "#", quotes, backslashes, newlines, brackets, a
// table of them and random ones, in a build directory whose path holds what
// CMake writes into its build files. Under Ninja, Ninja Multi-Config and
// Unix Makefiles, each reaches the generator as written: the built dump
// shows each DIRECTORY's file under the PREFIX, without the file its
// pattern leaves out, and with secret.pem, which "secret$(x).pem" read by
// Make would leave out; a configure again runs no step, new arguments run
// it, and a change is laid in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "consumer.hpp"

namespace {

using namespace builtin_tree::testing;

const std::vector<std::string> odd_names{
    "d",    "d$x",  "d$$x", "d$(x)", "d$(x", "d%x", "d;x",  "d#x",   "d`x`", "d\\x", "d\\",
    "d\"x", "d'x",  "d x",  "d\nx",  "d\tx", "d[x", "d]x",  "d${x}", "d@x@", "-d",   "d*x",
    "d?x",  "d<x>", "d|x&", "d\\;x", "d;",   "[d",  "d\\n", "d%25",  "d+",   "d]="};

// Random names of the bytes above and letters, each with its seed's trace.
std::vector<std::string> random_names(std::mt19937& random, int count) {
  const std::string bytes = "ab$()%;#`\\\"' \t\n[]{}@*?&|<>!~^=,:+";
  std::uniform_int_distribution<std::size_t> length(1, 6);
  std::uniform_int_distribution<std::size_t> byte(0, bytes.size() - 1);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'r');
    for (std::size_t n = length(random); n > 0; --n) name += bytes[byte(random)];
    names.push_back(name);
  }
  return names;
}

// `value` as a bracket argument of CMake's, which holds it as it is.
std::string bracketed(const std::string& value) {
  std::string equals = "=";
  // A value that ends in "]=" would close "[=[" early with the closing "]".
  while ((value + "]").find("]" + equals + "]") != npos) equals += "=";
  return "[" + equals + "[" + value + "]" + equals + "]";
}

// The pattern that matches the name `name` alone: its `*`, `?` and `\`
// escaped.
std::string pattern_for(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class escaping : public ::testing::TestWithParam<build_way> {};

TEST_P(escaping, every_value_reaches_the_generator_as_written) {
  const build_way& w = GetParam();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  consumer c("escaping", {our_sources}, w.g);
  std::vector<std::string> dirs = odd_names;
  for (const std::string& name : random_names(random, 12)) dirs.push_back(name);
  const std::string base = "b$(x) ;#`'\"\\%[]{}@y@\t\nz";
  const std::string prefix = "p$(x) ;#`'\"\\%[]${y}@z@\t\nq";
  const fs::path base_dir = c.source() / base;
  fs::create_directory(base_dir);
  tree_model model{{{prefix}, std::nullopt}};
  std::string call = "builtin_tree_embed(dump VARIABLE data BASE " + bracketed(base) +
                     "\n  PREFIX " + bracketed(prefix) + "\n  DIRECTORY";
  std::string patterns = "  EXCLUDE";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    fs::create_directory(base_dir / dirs[i]);
    const std::string kept = "f" + std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(write_whole(base_dir / dirs[i] / kept, dirs[i]));
    model[{prefix, kept}] = dirs[i];
    const std::string left_out = "x" + std::to_string(i) + dirs[i];
    ASSERT_NO_FATAL_FAILURE(write_whole(base_dir / dirs[i] / left_out, "left out"));
    call += " " + bracketed(dirs[i]);
    patterns += " " + bracketed(pattern_for(left_out));
  }
  ASSERT_NO_FATAL_FAILURE(write_whole(base_dir / "d" / "secret$(x).pem", "left out"));
  ASSERT_NO_FATAL_FAILURE(write_whole(base_dir / "d" / "secret.pem", "kept"));
  model[{prefix, "secret.pem"}] = "kept";
  fs::create_directory(base_dir / "many");
  call += " many";
  for (int i = 0; i < w.files; ++i) {
    const std::string name = "m" + std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(write_whole(base_dir / "many" / name, "m"));
    model[{prefix, name}] = "m";
  }
  const std::string secret = bracketed("secret$(x).pem");
  ASSERT_NO_FATAL_FAILURE(
      write_whole(c.source() / "call.cmake", call + "\n" + patterns + " " + secret + ")\n"));

  const bool multi_config = w.g == generator::ninja_multi_config;
  const fs::path build = c.build_dir("build $a$$b%,@=+~");
  const fs::path dump = build / (multi_config ? "Debug/dump" : "dump");
  const fs::path object =
      build / "builtin_tree_embed/dump" / (multi_config ? "Debug/data.o" : "data.o");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(expect_prints({dump.string()}, expected_dump_of(model, prefix)));
  ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  {
    SCOPED_TRACE("configured again");
    ASSERT_NO_FATAL_FAILURE(c.configure(build));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  }
  {
    // The build configures again, and the step runs for the new arguments.
    SCOPED_TRACE("a pattern taken out");
    ASSERT_NO_FATAL_FAILURE(write_whole(c.source() / "call.cmake", call + "\n" + patterns + ")\n"));
    const fs::path build_file = build / (w.g == generator::makefiles ? "Makefile" : "build.ninja");
    ASSERT_NO_FATAL_FAILURE(make_newer(c.source() / "call.cmake", build_file));
    model[{prefix, "secret$(x).pem"}] = "left out";
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    ASSERT_NO_FATAL_FAILURE(expect_prints({dump.string()}, expected_dump_of(model, prefix)));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  }
  for (const std::size_t i : {std::size_t{4}, dirs.size() - 1}) {
    SCOPED_TRACE("a change in " + dirs[i]);
    const std::string kept = "f" + std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(write_whole(base_dir / dirs[i] / kept, "changed"));
    ASSERT_NO_FATAL_FAILURE(make_newer(base_dir / dirs[i] / kept, object));
    model[{prefix, kept}] = "changed";
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    ASSERT_NO_FATAL_FAILURE(expect_prints({dump.string()}, expected_dump_of(model, prefix)));
    ASSERT_NO_FATAL_FAILURE(c.expect_no_work(build));
  }
}

INSTANTIATE_TEST_SUITE_P(
    each, escaping,
    ::testing::Values(build_way{"ninja", generator::ninja, 0},
                      build_way{"unix_makefiles", generator::makefiles, 0},
                      build_way{"ninja_multi_config", generator::ninja_multi_config, 0},
                      build_way{"ninja_by_steps", generator::ninja, 300},
                      build_way{"unix_makefiles_by_steps", generator::makefiles, 300},
                      build_way{"ninja_multi_config_by_steps", generator::ninja_multi_config, 300}),
    by_name());

}  // namespace
