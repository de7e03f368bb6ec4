// The tree's object (generator/object/ and tree_object.cpp): taken by the
// linker as one of the program's own, its variable spelled as the target's
// compiler spells it, and no more in it than the target can hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "generator_run.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using builtin_tree::testing::check;
using builtin_tree::testing::dump_of;
using builtin_tree::testing::found;
using builtin_tree::testing::generator;
using builtin_tree::testing::in_dir;
using builtin_tree::testing::link;
using builtin_tree::testing::make_common_tree;
using builtin_tree::testing::make_dir;
using builtin_tree::testing::names_in;
using builtin_tree::testing::read_file;
using builtin_tree::testing::run;
using builtin_tree::testing::run_result;
using builtin_tree::testing::scratch;
using builtin_tree::testing::standard_args;
using builtin_tree::testing::write_file;

TEST(object, writes_a_normal_tree_quietly_as_an_object_the_linker_takes) {
  const scratch s;
  make_common_tree(s);
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  const run_result r = run(argv, in_dir(s.root()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(names_in(s.path("out")), (std::vector<std::string>{"t.d", "t.d.links", "t.o"}));
  EXPECT_NE(read_file(s.path("out/t.d")), "old");
  const run_result dump = dump_of(s, s.path("out/t.o"));
  EXPECT_EQ(dump.exit_status, 0) << dump.err;
  EXPECT_EQ(dump.out,
            "\"d/\"\n"
            "\"d/file.txt\" 5 \"file\\x0a\"\n"
            "\"d/sub/\"\n"
            "\"d/sub/inner.txt\" 6 \"inner\\x0a\"\n");
}

// The symbols that `object` defines, or those it refers to undefined.
std::vector<std::string> symbols(const std::string& object, bool defined) {
  const run_result r = run({BUILTIN_TREE_NM, object});
  if (r.exit_status != 0) throw std::runtime_error("llvm-nm: " + r.err);
  std::vector<std::string> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // "<value> <kind> <name>", without the value for an undefined symbol.
    std::istringstream fields(line);
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
    if (field.size() == (defined ? 3U : 2U)) out.push_back(field.back());
  }
  return out;
}

// The variable's symbol is the one the target's C++ compiler refers to for
// `extern const builtin_tree::tree <name>;`, on every target and ABI, for
// names the mangling repeats or substitutes.
TEST(object, spells_the_variable_as_the_compiler_does) {
  if (!found(BUILTIN_TREE_CLANG) || !found(BUILTIN_TREE_NM)) {
    GTEST_SKIP() << "clang++ or llvm-nm is not installed here; .ci/run installs them";
  }
  const scratch s;
  make_common_tree(s);
  for (const char* clang_target :
       {"x86_64-linux-gnu", "arm64-apple-macos11", "x86_64-w64-mingw32", "i686-w64-mingw32",
        "x86_64-pc-windows-msvc", "i686-pc-windows-msvc", "aarch64-pc-windows-msvc"}) {
    for (const char* variable :
         {"fs", "tree", "app::assets", "a::a::a", "builtin_tree::x", "builtin_tree::tree"}) {
      SCOPED_TRACE(std::string("case: ") + clang_target + ", " + variable);
      try {
        std::string declaration = variable;
        std::string opening;
        std::string closing;
        for (std::size_t at = declaration.find("::"); at != std::string::npos;
             at = declaration.find("::")) {
          opening += "namespace " + declaration.substr(0, at) + " { ";
          closing += "} ";
          declaration.erase(0, at + 2);
        }
        const std::string source = s.path("refers.cpp");
        std::string text = "namespace builtin_tree { class tree { char root[32]; }; }\n";
        text.append(opening).append("extern const builtin_tree::tree ").append(declaration);
        text.append("; ").append(closing).append("\nconst void* address() { return &");
        write_file(source, text.append(variable).append("; }\n"));
        const std::string refers = s.path("refers.o");
        const run_result compiled =
            run({BUILTIN_TREE_CLANG, std::string("--target=") + clang_target, "-c", source, "-o",
                 refers});
        ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
        const run_result r = run({generator, "--like", refers, "--variable", variable, "--output",
                                  s.path("out/t.o"), "--base", s.path("in"), "--", "d"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const std::vector<std::string> wanted = symbols(refers, false);
        std::vector<std::string> defined = symbols(s.path("out/t.o"), true);
        // COFF's features symbol, carried over from the reference.
        defined.erase(std::remove(defined.begin(), defined.end(), "@feat.00"), defined.end());
        EXPECT_EQ(defined, wanted);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

// The same variable twice in one link is an error of the linker, never one
// tree silently taking the other's place.
TEST(object, the_same_variable_twice_in_one_link_does_not_link) {
  const scratch s;
  make_common_tree(s);
  for (const char* output : {"out/t.o", "out/again.o"}) {
    std::vector<std::string> argv{generator, "--variable", "t",  "--output", s.path(output),
                                  "--base",  s.path("in"), "--", "d"};
    ASSERT_EQ(run(argv).exit_status, 0);
  }
  const run_result r =
      link({BUILTIN_TREE_DUMP_T, s.path("out/t.o"), s.path("out/again.o")}, s.path("dump_t"));
  EXPECT_NE(r.exit_status, 0);
  EXPECT_NE(r.err.find("multiple definition of `t'"), std::string::npos) << r.err;
}

// An object that clang makes from C++ for `clang_target`, for --like.
std::string reference_object(const scratch& s, const std::string& clang_target) {
  const std::string source = s.path("reference.cpp");
  write_file(source, "namespace probe {\nextern const int abi = 0;\n}\n");
  std::string object = s.path("reference-" + clang_target + ".o");
  const run_result r =
      run({BUILTIN_TREE_CLANG, "--target=" + clang_target, "-c", source, "-o", object});
  if (r.exit_status != 0) throw std::runtime_error("clang: " + r.err);
  return object;
}

// A sparse file of `size` bytes.
void make_sparse(const std::string& path, off_t size) {
  write_file(path, "");
  check(::truncate(path.c_str(), size) == 0, "truncate " + path);
}

// What a target cannot hold is refused before any of it is copied: a file
// a 32-bit size cannot count, and a tree beyond the reach of the target's
// code, where it has no large-data section.
TEST(object, refuses_more_than_the_target_can_hold) {
  if (!found(BUILTIN_TREE_CLANG)) {
    GTEST_SKIP() << "clang++ is not installed here; .ci/run installs it";
  }
  struct limit {
    std::string clang_target;
    off_t file_size;
    std::string path;  // as the message names it
    std::string reason;
  };
  const std::string too_far = "holds more than the 2 GiB that this target's code can reach";
  const off_t just_over_2_gib = (off_t{1} << 31U) + 1;
  for (const limit& l : {
           limit{"aarch64-linux-gnu", just_over_2_gib, "tree t", too_far},
           limit{"x86_64-w64-mingw32", just_over_2_gib, "tree t", too_far},
           limit{"arm64-apple-macos11", just_over_2_gib, "tree t", too_far},
           limit{"i686-linux-gnu", off_t{1} << 32U, "in/d/big",
                 "is 4294967296 bytes, more than a 32-bit target can hold (4 GiB less a byte)"},
       }) {
    SCOPED_TRACE("case: " + l.clang_target);
    try {
      const scratch s;
      make_common_tree(s);
      make_sparse(s.path("in/d/big"), l.file_size);
      std::vector<std::string> argv{generator, "--like", reference_object(s, l.clang_target)};
      argv.insert(argv.end(), standard_args.begin(), standard_args.end());
      const run_result r = run(argv, in_dir(s.root()));
      EXPECT_EQ(r.exit_status, 1);
      const std::string shown = l.path.starts_with("in/") ? s.path(l.path) : l.path;
      EXPECT_EQ(r.err, "builtin-tree-gen: " + shown + ": " + l.reason + "\n");
      EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// On x86-64 a tree of more than 2 GiB goes to a large-data section, out of
// the way of the rest of the program's 32-bit references, and the program's
// code still reaches its root at the head of it.
TEST(object, lays_in_more_than_2_gib_on_x86_64) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("out"));
  const off_t size = off_t{1200} << 20U;
  for (const char* name : {"a", "b"}) {
    const std::string path = s.path("in/d/") + name;
    make_sparse(path, size);
    const int fd = ::open(path.c_str(), O_WRONLY);
    check(fd >= 0, "open " + path);
    const bool marked =
        ::pwrite(fd, "starts..", 8, 0) == 8 && ::pwrite(fd, "..ends", 6, size - 6) == 6;
    ::close(fd);
    check(marked, "pwrite " + path);
  }
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  const run_result r = run(argv, in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string program = s.path("markers_t");
  const run_result linked = link({BUILTIN_TREE_MARKERS_T, s.path("out/t.o")}, program);
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  check(::unlink(s.path("out/t.o").c_str()) == 0, "unlink");
  const run_result markers = run({program, "d/a", "d/b"});
  EXPECT_EQ(markers.exit_status, 0) << markers.err;
  const std::string tail = std::string(2, '\0') + "..ends";
  EXPECT_EQ(markers.out,
            "d/a 1258291200 starts.. " + tail + "\nd/b 1258291200 starts.. " + tail + "\n");
}

}  // namespace
