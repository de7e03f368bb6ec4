// The consumer project of consumers/add_subdirectory built for each target
// that the toolchains here reach, natively or cross, and its dump run there
// (natively, under qemu or under wine): the tree it prints must be the
// directory it laid in, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "consumer.hpp"
#include "scratch.hpp"

namespace {

using namespace builtin_tree::testing;

struct target_case {
  std::string name;
  std::vector<std::string> needs;       // programs that must be installed
  std::vector<std::string> cmake_args;  // the toolchain
  std::vector<std::string> runner;      // what runs the dump there
  std::string suffix;                   // of the dump's file
  bool windows = false;                 // names must be valid on Windows
};

// A cross build for Linux on `arch`, run under qemu, with the generator
// built here.
target_case linux_cross(const std::string& arch, const std::string& qemu) {
  return {arch,
          {arch + "-linux-gnu-g++", "qemu-" + qemu + "-static"},
          {"-DCMAKE_SYSTEM_NAME=Linux", "-DCMAKE_SYSTEM_PROCESSOR=" + arch,
           "-DCMAKE_CXX_COMPILER=" + arch + "-linux-gnu-g++", "-DCMAKE_EXE_LINKER_FLAGS=-static",
           std::string("-DBUILTIN_TREE_GENERATOR=") + BUILTIN_TREE_GENERATOR},
          {"qemu-" + qemu + "-static"},
          ""};
}

std::vector<target_case> targets() {
  return {
      {"gcc_pie", {}, {"-DCMAKE_CXX_COMPILER=g++", "-DCMAKE_EXE_LINKER_FLAGS=-pie"}, {}, ""},
      {"gcc_static", {}, {"-DCMAKE_CXX_COMPILER=g++", "-DCMAKE_EXE_LINKER_FLAGS=-static"}, {}, ""},
      {"clang_pie",
       {"clang++"},
       {"-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_EXE_LINKER_FLAGS=-pie"},
       {},
       ""},
      {"clang_static",
       {"clang++"},
       {"-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_EXE_LINKER_FLAGS=-static"},
       {},
       ""},
      linux_cross("aarch64", "aarch64"),
      linux_cross("s390x", "s390x"),
      linux_cross("i686", "i386"),
      // The generator itself built for Windows too, and run under wine.
      {"mingw_x86_64",
       {"x86_64-w64-mingw32-g++-posix", BUILTIN_TREE_WINE},
       {"-DCMAKE_SYSTEM_NAME=Windows", "-DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix",
        "-DCMAKE_EXE_LINKER_FLAGS=-static",
        std::string("-DCMAKE_CROSSCOMPILING_EMULATOR=") + BUILTIN_TREE_WINE},
       {BUILTIN_TREE_WINE},
       ".exe",
       true},
  };
}

// A failure names the case.
void PrintTo(const target_case& t, std::ostream* out) { *out << t.name; }

class target : public ::testing::TestWithParam<target_case> {};

TEST_P(target, lays_in_the_tree_and_reads_it_back_there) {
  const target_case& t = GetParam();
  for (const std::string& program : t.needs) {
    if (on_path(program).empty()) {
      GTEST_SKIP() << program
                   << " is not installed here; ./dependencies.sh tests installs what this needs";
    }
  }
  std::vector<std::string> args = t.cmake_args;
  args.push_back(our_sources);
  consumer c("add_subdirectory", args);
  std::vector<std::string> runner = t.runner;
  if (!runner.empty()) runner.front() = on_path(runner.front());
  c.run_through(runner, t.suffix);
  c.write("data/a b.txt", "spaces\n");
  c.write("data/.hidden", "dot\n");
  c.write("data/empty", "");
  c.write("data/\xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\xb3.txt", "utf-8\n");
  c.make_dir("data/empty_dir");
  c.make_dir("data/sub");
  c.write("data/sub-x", "sorts after sub/ in a full-path order\n");
  std::string binary;
  for (unsigned i = 0; i < (1U << 20U) + 3; ++i) {
    binary += static_cast<char>((i * 2654435761U) >> 24U);
  }
  c.write("data/sub/big.bin", binary);
  if (!t.windows) {
    c.write("data/quote\"d 'and' back\\slash", "quoted\n");
    c.write("data/new\nline", "line\n");
  }
  // Digests where the generator that runs is this one, built with them;
  // Windows' own has none.
  if (!t.windows) {
    ASSERT_NO_FATAL_FAILURE(c.take_digests("CMakeLists.txt"));
  }
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));

  // The inspector that the build made for the target, run there, takes the
  // tree out of the dump whole. A Windows program takes the paths of this
  // machine's files through wine's drive Z:.
  const std::string drive = t.windows ? "Z:" : "";
  std::vector<std::string> inspect = runner;
  inspect.insert(
      inspect.end(),
      {(build / "builtin_tree" / ("builtin-tree-inspect" + t.suffix)).string(), "extract",
       drive + (build / ("dump" + t.suffix)).string(), "--to", drive + (build / "taken").string()});
  const run_result taken = run(inspect);
  ASSERT_EQ(taken.exit_status, 0) << printed(taken);
  EXPECT_EQ(walked((build / "taken" / "data").string()), walked((c.source() / "data").string()));
}

// A cross build with no generator for the build machine, and no emulator to
// run the target's, stops at the configure, saying what to set.
TEST(cross_build, without_a_generator_for_the_build_machine_stops_the_configure) {
  if (on_path("aarch64-linux-gnu-g++").empty()) {
    GTEST_SKIP()
        << "aarch64-linux-gnu-g++ is not installed here; ./dependencies.sh tests installs it";
  }
  consumer c("add_subdirectory",
             {our_sources, "-DCMAKE_SYSTEM_NAME=Linux", "-DCMAKE_SYSTEM_PROCESSOR=aarch64",
              "-DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++"});
  const run_result r = c.try_configure(c.build_dir("build"));
  EXPECT_NE(r.exit_status, 0) << printed(r);
  EXPECT_NE(r.err.find("set BUILTIN_TREE_GENERATOR to a builtin-tree-gen"), npos) << printed(r);
}

// The object is for the target that the program's own options make, here
// 32-bit x86 through an option a linked library hands on. Only the object
// is built: linking a 32-bit program needs a 32-bit C library.
TEST(target_options, give_the_tree_the_program_s_target) {
  consumer c("target_options", {our_sources, "-DCMAKE_CXX_COMPILER=g++"});
  c.write("data/a.txt", "a\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure(build));
  const run_result built =
      run({BUILTIN_TREE_NINJA, "-C", build.string(), "builtin_tree_embed/dump/data.o"});
  ASSERT_EQ(built.exit_status, 0) << printed(built);
  const run_result header =
      run({BUILTIN_TREE_READELF, "--file-header", consumer::generated(build).string()});
  ASSERT_EQ(header.exit_status, 0) << printed(header);
  EXPECT_NE(header.out.find("ELF32"), npos) << header.out;
  EXPECT_NE(header.out.find("80386"), npos) << header.out;
}

INSTANTIATE_TEST_SUITE_P(each, target, ::testing::ValuesIn(targets()), by_name());

}  // namespace
