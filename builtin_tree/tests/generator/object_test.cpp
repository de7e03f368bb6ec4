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
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "generator_run.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using namespace builtin_tree::testing;

TEST(object, writes_a_normal_tree_quietly_as_an_object_the_linker_takes) {
  const scratch s;
  make_common_tree(s);
  const run_result r = run(with_standard_args(), in_dir(s.root()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(names_in(s.path("out")),
            (std::vector<std::string>{"t.d", "t.d.links", "t.o", "t.o.seen"}));
  EXPECT_NE(read_file(s.path("out/t.d")), "old");
  EXPECT_EQ(dumped(s, s.path("out/t.o")),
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
    GTEST_SKIP()
        << "clang++ or llvm-nm is not installed here; ./dependencies.sh tests installs them";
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
    GTEST_SKIP() << "clang++ is not installed here; ./dependencies.sh tests installs it";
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
      const run_result r =
          run(with_standard_args({generator, "--like", reference_object(s, l.clang_target)}),
              in_dir(s.root()));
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
  const run_result r = run(with_standard_args(), in_dir(s.root()));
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

// How a reference is made: by which toolchain, from which source.
enum class toolchain { clang_cl, mingw, clang };
enum class source {
  cxx,       // a C++ name, as builtin_tree_embed's probe has
  c,         // C names only, so that other marks tell the ABI
  cxx_many,  // cxx, in more sections than a plain COFF object can count,
  c_many,    // or c: the compiler writes either as /bigobj
};

struct reference_case {
  std::string label;
  toolchain tools;
  std::string target;              // the compiler's --target; empty for MinGW's own
  std::vector<std::string> flags;  // besides -c or /c
  source from;
  bool bigobj = false;       // the reference is in the /bigobj form
  std::string refused = {};  // the reason the generator refuses it; empty when it takes it
};

// A failure names the case.
void PrintTo(const reference_case& c, std::ostream* out) { *out << c.label; }

struct tool {
  std::string name;
  std::string path;
};

std::vector<tool> tools_of(const reference_case& c) {
  std::vector<tool> out{{"llvm-readobj", BUILTIN_TREE_READOBJ}, {"llvm-nm", BUILTIN_TREE_NM}};
  if (c.tools == toolchain::clang_cl) out.push_back({"clang-cl", BUILTIN_TREE_CLANG_CL});
  if (c.tools == toolchain::mingw) {
    out.push_back({"x86_64-w64-mingw32-g++-posix", BUILTIN_TREE_MINGW_CXX});
  }
  if (c.tools == toolchain::clang) out.push_back({"clang++", BUILTIN_TREE_CLANG});
  return out;
}

// Compiles `text` as the case's toolchain does into `object`.
void compile(const reference_case& c, const scratch& s, const std::string& text,
             const std::string& object) {
  const std::string file = object + ".cpp";
  write_file(file, text);
  std::vector<std::string> argv;
  if (c.tools == toolchain::clang_cl) {
    argv = {BUILTIN_TREE_CLANG_CL, "--target=" + c.target, "/c"};
  } else if (c.tools == toolchain::mingw) {
    argv = {BUILTIN_TREE_MINGW_CXX, "-c"};
  } else {
    argv = {BUILTIN_TREE_CLANG, "--target=" + c.target, "-nostdinc++", "-c"};
  }
  argv.insert(argv.end(), c.flags.begin(), c.flags.end());
  argv.push_back(file);
  if (c.tools == toolchain::clang_cl) {
    argv.push_back("/Fo" + object);
  } else {
    argv.insert(argv.end(), {"-o", object});
  }
  const run_result r = run(argv, in_dir(s.root()));
  check(r.exit_status == 0, "compiling " + file + ": " + r.out + r.err);
}

std::string source_text(source from) {
  const bool c = from == source::c || from == source::c_many;
  std::string text = c ? "extern \"C\" {\nextern const int abi = 0;\n}\n"
                       : "namespace probe {\nextern const int abi = 0;\n}\n";
  if (from == source::cxx || from == source::c) return text;
  // Each constant in a section of its own: more than the 65,279 sections
  // that a plain object counts.
  if (c) text += "extern \"C\" {\n";
  for (int i = 0; i < 65280; ++i) {
    text += "__declspec(selectany) extern const int v" + std::to_string(i) + " = 0;\n";
  }
  return c ? text + "}\n" : text;
}

// What llvm-readobj reads of `file` with `option`: the lines that start
// with one of `fields` once their indentation goes, or the block that opens
// with `block` and its closing brace.
std::string readobj(const std::string& file, const std::string& option,
                    const std::vector<std::string>& fields, const std::string& block = {}) {
  const run_result r = run({BUILTIN_TREE_READOBJ, option, file});
  check(r.exit_status == 0, "llvm-readobj " + option + " " + file + ": " + r.err);
  std::istringstream lines(r.out);
  std::string out;
  bool in_block = false;
  for (std::string line; std::getline(lines, line);) {
    line.erase(0, line.find_first_not_of(' '));
    if (!block.empty() && line == block) in_block = true;
    const bool field = std::any_of(fields.begin(), fields.end(),
                                   [&](const std::string& f) { return line.starts_with(f); });
    if (in_block || field) out += line + "\n";
    if (in_block && line == "}") in_block = false;
  }
  return out;
}

// The value of COFF's @feat.00 in `object`, as llvm-readobj reads its
// symbols; empty without one.
std::string feat_00(const std::string& object) {
  const run_result r = run({BUILTIN_TREE_READOBJ, "--symbols", object});
  check(r.exit_status == 0, "llvm-readobj --symbols " + object + ": " + r.err);
  const std::size_t at = r.out.find("Name: @feat.00\n");
  if (at == std::string::npos) return {};
  const std::size_t value = r.out.find("Value: ", at);
  return r.out.substr(value, r.out.find('\n', value) - value);
}

// The symbols that a C++ source refers to for the tree's variable, compiled
// by the same toolchain as the reference.
std::vector<std::string> variable_wanted(const reference_case& c, const scratch& s) {
  const std::string refers = s.path("refers.o");
  compile(c, s,
          "namespace builtin_tree { class tree { char root[32]; }; }\n"
          "extern const builtin_tree::tree data;\n"
          "const void* address() { return &data; }\n",
          refers);
  return symbols(refers, false);
}

// A reference of every kind that docs/platforms.md lists, made by the real
// toolchain, and what the generator takes from it, judged by what
// llvm-readobj reads of the reference itself: COFF's machine and @feat.00,
// Mach-O's magic number, CPU type and subtype and its platform's version
// command; and the C++ ABI by the symbol that the same toolchain refers to
// for the variable. A reference with no mark of its ABI is refused.
class reference : public ::testing::TestWithParam<reference_case> {};

TEST_P(reference, gives_the_tree_its_target) {
  const reference_case& c = GetParam();
  for (const tool& t : tools_of(c)) {
    if (!found(t.path)) {
      GTEST_SKIP() << t.name << " is not installed here; ./dependencies.sh tests installs it";
    }
  }
  const scratch s;
  make_common_tree(s);
  const std::string like = s.path("reference.o");
  compile(c, s, source_text(c.from), like);
  const bool coff = c.tools != toolchain::clang || c.target.find("apple") == std::string::npos;
  // The reference is the kind that the case says it is.
  const std::string head = read_file(like).substr(0, 4);
  ASSERT_EQ(head == std::string("\0\0\xff\xff", 4), c.bigobj) << "the reference's form";

  const run_result r = run({generator, "--like", like, "--variable", "data", "--output",
                            s.path("out/data.o"), "--base", s.path("in"), "--", "d"});
  if (!c.refused.empty()) {
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "builtin-tree-gen: " + like + ": " + c.refused + "\n");
    EXPECT_EQ(names_in(s.path("out")), (std::vector<std::string>{"t.d", "t.o"}));
    return;
  }
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string tree = s.path("out/data.o");
  if (coff) {
    EXPECT_EQ(readobj(tree, "--file-headers", {"Machine:"}),
              readobj(like, "--file-headers", {"Machine:"}));
    EXPECT_EQ(feat_00(tree), feat_00(like));
  } else {
    const std::vector<std::string> fields{"Magic:", "CpuType:", "CpuSubType:"};
    EXPECT_EQ(readobj(tree, "--file-headers", fields), readobj(like, "--file-headers", fields));
    const std::string version = "MinVersion {";
    EXPECT_EQ(readobj(tree, "--macho-version-min", {}, version),
              readobj(like, "--macho-version-min", {}, version));
    EXPECT_NE(readobj(like, "--macho-version-min", {}, version), "");
  }
  std::vector<std::string> defined = symbols(tree, true);
  defined.erase(std::remove(defined.begin(), defined.end(), "@feat.00"), defined.end());
  EXPECT_EQ(defined, variable_wanted(c, s));
}

std::vector<reference_case> references() {
  const std::string no_abi =
      "cannot tell whether it is for the MSVC or the GNU C++ ABI: pass an object that the "
      "program's C++ compiler made from C++ code";
  const std::vector<std::string> bigobj_flag{"/bigobj"};
  return {
      // MSVC's C++ ABI, plain and /bigobj, for each machine; by its names,
      // and by its directives where it has only C names.
      {"msvc_x86_64", toolchain::clang_cl, "x86_64-pc-windows-msvc", {}, source::cxx},
      {"msvc_x86_64_bigobj", toolchain::clang_cl, "x86_64-pc-windows-msvc", bigobj_flag,
       source::cxx_many, true},
      {"msvc_arm64", toolchain::clang_cl, "aarch64-pc-windows-msvc", {}, source::cxx},
      {"msvc_arm64_bigobj", toolchain::clang_cl, "aarch64-pc-windows-msvc", bigobj_flag,
       source::cxx_many, true},
      {"msvc_i386", toolchain::clang_cl, "i686-pc-windows-msvc", {}, source::cxx},
      {"msvc_i386_bigobj", toolchain::clang_cl, "i686-pc-windows-msvc", bigobj_flag,
       source::cxx_many, true},
      {"msvc_x86_64_c_names", toolchain::clang_cl, "x86_64-pc-windows-msvc", {}, source::c},
      {"msvc_x86_64_c_names_bigobj", toolchain::clang_cl, "x86_64-pc-windows-msvc", bigobj_flag,
       source::c_many, true},
      {"msvc_x86_64_c_names_without_default_libraries",
       toolchain::clang_cl,
       "x86_64-pc-windows-msvc",
       {"/Zl"},
       source::c,
       false,
       no_abi},
      // The GNU C++ ABI: MinGW's GCC, plain and /bigobj, by its names and
      // by the .rdata$zzz where it writes its version; clang's for the
      // other machines.
      {"gnu_x86_64", toolchain::mingw, "", {}, source::cxx},
      {"gnu_x86_64_bigobj", toolchain::mingw, "", {"-Wa,-mbig-obj"}, source::cxx, true},
      {"gnu_x86_64_c_names", toolchain::mingw, "", {}, source::c},
      {"gnu_x86_64_c_names_bigobj", toolchain::mingw, "", {"-Wa,-mbig-obj"}, source::c, true},
      {"gnu_arm64", toolchain::clang, "aarch64-w64-mingw32", {}, source::cxx},
      {"gnu_arm64_bigobj", toolchain::clang, "aarch64-w64-mingw32", {}, source::cxx_many, true},
      {"gnu_i386", toolchain::clang, "i686-w64-mingw32", {}, source::cxx},
      {"gnu_i386_bigobj", toolchain::clang, "i686-w64-mingw32", {}, source::cxx_many, true},
      {"gnu_x86_64_c_names_by_clang",
       toolchain::clang,
       "x86_64-w64-mingw32",
       {},
       source::c,
       false,
       no_abi},
      // Mach-O with each version command that its platforms have.
      {"macos_arm64_build_version", toolchain::clang, "arm64-apple-macos11", {}, source::cxx},
      {"macos_x86_64_build_version", toolchain::clang, "x86_64-apple-macos10.15", {}, source::cxx},
      {"macos_x86_64_version_min", toolchain::clang, "x86_64-apple-macos10.13", {}, source::cxx},
      {"macos_arm64e", toolchain::clang, "arm64e-apple-macos11", {}, source::cxx},
      {"ios_arm64_version_min", toolchain::clang, "arm64-apple-ios11", {}, source::cxx},
      {"tvos_arm64_version_min", toolchain::clang, "arm64-apple-tvos11", {}, source::cxx},
      {"watchos_armv7k_version_min", toolchain::clang, "armv7k-apple-watchos4", {}, source::cxx},
  };
}

INSTANTIATE_TEST_SUITE_P(each, reference, ::testing::ValuesIn(references()),
                         [](const ::testing::TestParamInfo<reference_case>& info) {
                           return info.param.label;
                         });

}  // namespace
