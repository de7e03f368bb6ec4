// builtin-tree-inspect on the objects, programs and stripped programs of
// every target that the toolchains here reach: Linux on aarch64, s390x (big
// endian) and i686 (32-bit), Windows through MinGW and through clang-cl and
// lld-link (the MSVC ABI on x86-64, arm64 and i386), and macOS through
// ld64.lld (arm64, x86-64); and /bigobj COFF objects of each machine and
// C++ ABI that have them. Each tree it finds is taken out and compared with
// the directory laid in, as a walk of the disk finds it. A case whose tools
// are missing is skipped, naming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "consumer.hpp"
#include "doc_blocks.hpp"
#include "generator_run.hpp"
#include "inspection.hpp"

namespace {

using namespace builtin_tree::testing;

enum class kind { gnu, msvc, apple };

struct target_case {
  std::string name;
  kind tools;
  std::string compiler;  // the C++ compiler's path or name on PATH
  std::string triple;    // clang's --target, for msvc and apple
  std::vector<std::string> link_flags;
  std::string strip;          // what strips its programs
  std::string format;         // of its programs, as list names it
  std::string object_format;  // of its objects
};

void PrintTo(const target_case& c, std::ostream* out) { *out << c.name; }

std::vector<target_case> cases() {
  const std::string elf64 = "ELF 64-bit little-endian";
  const std::string mach_o = "Mach-O 64-bit little-endian";
  const std::string pe = "PE image";
  const std::string coff = "COFF object";
  return {
      {"aarch64",
       kind::gnu,
       "aarch64-linux-gnu-g++",
       "",
       {"-static"},
       "aarch64-linux-gnu-strip",
       elf64,
       elf64},
      {"s390x",
       kind::gnu,
       "s390x-linux-gnu-g++",
       "",
       {"-static"},
       "s390x-linux-gnu-strip",
       "ELF 64-bit big-endian",
       "ELF 64-bit big-endian"},
      {"i686",
       kind::gnu,
       "i686-linux-gnu-g++",
       "",
       {"-static"},
       "i686-linux-gnu-strip",
       "ELF 32-bit little-endian",
       "ELF 32-bit little-endian"},
      {"mingw_x86_64",
       kind::gnu,
       BUILTIN_TREE_MINGW_CXX,
       "",
       {"-static"},
       "x86_64-w64-mingw32-strip",
       pe,
       coff},
      {"msvc_x86_64",
       kind::msvc,
       BUILTIN_TREE_CLANG_CL,
       "x86_64-pc-windows-msvc",
       {},
       BUILTIN_TREE_STRIP,
       pe,
       coff},
      {"msvc_arm64",
       kind::msvc,
       BUILTIN_TREE_CLANG_CL,
       "aarch64-pc-windows-msvc",
       {},
       BUILTIN_TREE_STRIP,
       pe,
       coff},
      // The reference's @feat.00 reaches the tree's object, or the linker
      // refuses it as unfit for safe exception handlers.
      {"msvc_i386",
       kind::msvc,
       BUILTIN_TREE_CLANG_CL,
       "i686-pc-windows-msvc",
       {"/safeseh"},
       BUILTIN_TREE_STRIP,
       pe,
       coff},
      {"macos_arm64",
       kind::apple,
       BUILTIN_TREE_CLANGXX,
       "arm64-apple-macos11",
       {"-arch", "arm64", "-platform_version", "macos", "11.0", "11.0"},
       BUILTIN_TREE_STRIP,
       mach_o,
       mach_o},
      {"macos_x86_64",
       kind::apple,
       BUILTIN_TREE_CLANGXX,
       "x86_64-apple-macos10.15",
       {"-arch", "x86_64", "-platform_version", "macos", "10.15", "10.15"},
       BUILTIN_TREE_STRIP,
       mach_o,
       mach_o},
  };
}

// The program's path, or empty where a tool it needs is missing.
std::string tool(const std::string& name) {
  if (name.empty() || name.ends_with("-NOTFOUND")) return {};
  if (name.find('/') != std::string::npos) return std::filesystem::exists(name) ? name : "";
  return on_path(name);
}

void step(const std::vector<std::string>& argv) {
  const run_result r = run(argv);
  std::string command;
  for (const std::string& arg : argv) command += " " + arg;
  check(r.exit_status == 0, "failed:" + command + "\n" + r.out + r.err);
}

std::vector<std::string> compile(const target_case& c, const std::string& compiler,
                                 const std::string& source, const std::string& object) {
  if (c.tools == kind::msvc) {
    return {compiler, "--target=" + c.triple, "/GS-", "/Zl", "/c", source, "/Fo" + object};
  }
  if (c.tools == kind::apple) {
    return {compiler, "--target=" + c.triple, "-ffreestanding", "-c", source, "-o", object};
  }
  return {compiler, "-c", source, "-o", object};
}

// The tools of `c`, or a reason to skip it.
struct toolchain {
  std::string compiler, linker, strip;
  std::string missing;  // what is not installed here
};

toolchain tools_of(const target_case& c) {
  toolchain t{tool(c.compiler), tool(c.compiler), tool(c.strip), ""};
  if (c.tools == kind::msvc) t.linker = tool(BUILTIN_TREE_LLD_LINK);
  if (c.tools == kind::apple) t.linker = tool(BUILTIN_TREE_LD64_LLD);
  if (t.compiler.empty() || t.linker.empty() || t.strip.empty()) {
    t.missing = "the compiler, linker or strip of " + c.name + " is not installed here";
  }
  return t;
}

// src/data and src_assets/assets, the trees data and app::assets (digests).
void make_sources(const scratch& s) {
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  make_dir(s.path("src_assets"));
  make_dir(s.path("src_assets/assets"));
  write_file(s.path("src_assets/assets/index.html"), "<p>hello</p>\n");
}

// The two trees laid in for `c` at <prefix>data.o and <prefix>assets.o, and
// a program of them, whose path it returns, and its stripped copy beside it.
std::string make_program(const target_case& c, const toolchain& t, const scratch& s,
                         const std::string& prefix) {
  const std::string at = s.path(prefix);
  write_file(at + "reference.cpp", "namespace probe { extern const int abi = 0; }\n");
  write_file(at + "main.cpp", c.tools == kind::gnu ? "int main() { return 0; }\n"
                                                   : "extern \"C\" int start() { return 0; }\n");
  step(compile(c, t.compiler, at + "reference.cpp", at + "reference.o"));
  step({generator, "--like", at + "reference.o", "--variable", "data", "--output", at + "data.o",
        "--base", s.path("src"), "--", "data"});
  step({generator, "--like", at + "reference.o", "--variable", "app::assets", "--digest", "sha256",
        "--output", at + "assets.o", "--base", s.path("src_assets"), "--", "assets"});
  step(compile(c, t.compiler, at + "main.cpp", at + "main.o"));
  std::string program = at + (c.format == "PE image" ? "program.exe" : "program");
  std::vector<std::string> link{t.linker};
  if (c.tools == kind::msvc) {
    // With the COFF symbol table, which lld-link leaves out otherwise, and
    // every section kept, though nothing refers to the trees.
    link.insert(link.end(), {"/entry:start", "/subsystem:console", "/nodefaultlib", "/debug:symtab",
                             "/opt:noref", "/out:" + program});
  } else if (c.tools == kind::apple) {
    link.insert(link.end(), {"-e", "_start", "-o", program});
  } else {
    link.insert(link.end(), {"-o", program});
  }
  link.insert(link.end(), c.link_flags.begin(), c.link_flags.end());
  link.insert(link.end(), {at + "main.o", at + "data.o", at + "assets.o"});
  step(link);
  step({t.strip, "-o", program + ".stripped", program});
  return program;
}

// Each of the `count` trees of `file` taken out by its number, whole, as
// walked() finds them, in byte order: what each holds tells which it is.
std::vector<std::map<std::string, std::string>> taken_out(const std::string& file,
                                                          std::size_t count) {
  std::vector<std::map<std::string, std::string>> taken;
  for (std::size_t n = 1; n <= count; ++n) {
    const std::string out = file + ".out" + std::to_string(n);
    const run_result r = inspect({"extract", file, "--tree", std::to_string(n), "--to", out});
    check(r.exit_status == 0, "extract failed: " + r.err);
    taken.push_back(walked(out));
  }
  std::sort(taken.begin(), taken.end());
  return taken;
}

class inspect_target : public ::testing::TestWithParam<target_case> {};

TEST_P(inspect_target, finds_each_tree_with_and_without_symbols_and_takes_it_out_whole) {
  const target_case& c = GetParam();
  const toolchain t = tools_of(c);
  if (!t.missing.empty()) GTEST_SKIP() << t.missing;
  const scratch s;
  make_sources(s);
  const std::string program = make_program(c, t, s, "");

  struct inspected {
    std::string file;
    std::string trees;  // what list --json says, as Python prints it
  };
  for (const inspected& i : std::vector<inspected>{
           {s.path("data.o"), "[(None, 8, 3, False)]"},
           {program, "[(None, 1, 1, True), (None, 8, 3, False)]"},
           {program + ".stripped", "[(None, 1, 1, True), (None, 8, 3, False)]"},
       }) {
    SCOPED_TRACE(i.file);
    const run_result listed = inspect({"list", "--json", i.file});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(
        json_value(s, listed.out, doc_block("inspect/list.json"),
                   "(d['format'], sorted((None, t['files'], t['directories'], "
                   "t['digests']) for t in d['trees']))"),
        "('" + (i.file.ends_with("data.o") ? c.object_format : c.format) + "', " + i.trees + ")\n");
    // Named by their symbols where the file keeps them.
    const bool named = !i.file.ends_with(".stripped");
    EXPECT_EQ(json_value(s, listed.out, doc_block("inspect/list.json"),
                         "sorted(str(t['name']) for t in d['trees'])"),
              named ? (i.file.ends_with("data.o") ? "['data']\n" : "['app::assets', 'data']\n")
                    : "['None', 'None']\n");
    const std::size_t count = i.file.ends_with("data.o") ? 1 : 2;
    std::vector<std::map<std::string, std::string>> laid{walked(s.path("src"))};
    if (count == 2) laid.push_back(walked(s.path("src_assets")));
    std::sort(laid.begin(), laid.end());
    EXPECT_EQ(taken_out(i.file, count), laid);
  }
}

INSTANTIATE_TEST_SUITE_P(each, inspect_target, ::testing::ValuesIn(cases()), by_name());

// The /bigobj form of COFF, for each machine and C++ ABI that the object
// tests' references have it for. The generator writes plain objects only, so
// the trees of its objects are carried into one /bigobj object by the
// target's own assembler, as llvm-readobj and llvm-nm read them: each
// section's bytes and its variable's symbol at its offset, after more
// sections than a plain object counts, so that each tree's section number
// takes more than 16 bits.
struct bigobj_case {
  std::string name;
  std::string triple;  // clang's --target
};

void PrintTo(const bigobj_case& c, std::ostream* out) { *out << c.name; }

// The value of the field `field` ("RawDataSize: ") on the first line that
// starts with it once its indentation goes, in llvm-readobj's output `text`.
std::uint64_t readobj_field(const std::string& text, const std::string& field) {
  for (std::string line : split(text, '\n')) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.starts_with(field)) return std::stoull(line.substr(field.size()), nullptr, 0);
  }
  check(false, "llvm-readobj names no " + field + ":\n" + text);
  return 0;
}

// The assembler's lines that lay the one section of the COFF object `object`
// in as a section of its own, its external symbol at the same offset.
std::string section_of(const std::string& object, std::size_t n) {
  const run_result sections = run({BUILTIN_TREE_READOBJ, "--sections", object});
  check(sections.exit_status == 0, "llvm-readobj failed: " + sections.err);
  const std::uint64_t at = readobj_field(sections.out, "PointerToRawData: ");
  const std::uint64_t size = readobj_field(sections.out, "RawDataSize: ");
  const run_result nm = run({BUILTIN_TREE_NM, "--defined-only", "--extern-only", object});
  check(nm.exit_status == 0, "llvm-nm failed: " + nm.err);
  // "00000000 R name"
  const std::vector<std::string> fields = split(nm.out.substr(0, nm.out.find('\n')), ' ');
  check(fields.size() == 3, "llvm-nm lists more than the variable:\n" + nm.out);
  const std::uint64_t value = std::stoull(fields[0], nullptr, 16);
  const std::string symbol = "\"" + fields[2] + "\"";
  const std::string bytes = ".incbin \"" + object + "\", ";
  return ".section .rdata$tree" + std::to_string(n) + ",\"dr\"\n.p2align 4\n" +
         (value == 0 ? "" : bytes + std::to_string(at) + ", " + std::to_string(value) + "\n") +
         ".globl " + symbol + "\n" + symbol + ":\n" + bytes + std::to_string(at + value) + ", " +
         std::to_string(size - value) + "\n";
}

// clang++, or empty where it, llvm-nm or llvm-readobj is missing.
std::string bigobj_assembler() {
  if (tool(BUILTIN_TREE_NM).empty() || tool(BUILTIN_TREE_READOBJ).empty()) return {};
  return tool(BUILTIN_TREE_CLANGXX);
}

// The trees of make_sources(), laid in by the generator for `triple` at
// data.o and assets.o, then carried into the /bigobj object trees.o, whose
// path it returns.
std::string make_bigobj(const scratch& s, const std::string& clang, const std::string& triple) {
  make_sources(s);
  write_file(s.path("reference.cpp"), "namespace probe { extern const int abi = 0; }\n");
  step({clang, "--target=" + triple, "-c", s.path("reference.cpp"), "-o", s.path("reference.o")});
  step({generator, "--like", s.path("reference.o"), "--variable", "data", "--output",
        s.path("data.o"), "--base", s.path("src"), "--", "data"});
  step({generator, "--like", s.path("reference.o"), "--variable", "app::assets", "--digest",
        "sha256", "--output", s.path("assets.o"), "--base", s.path("src_assets"), "--", "assets"});
  std::string assembly;
  for (int i = 0; i < 65536; ++i) {
    assembly += ".section .rdata$v" + std::to_string(i) + ",\"dr\"\n.byte 0\n";
  }
  assembly += section_of(s.path("data.o"), 1) + section_of(s.path("assets.o"), 2);
  write_file(s.path("trees.s"), assembly);
  std::string object = s.path("trees.o");
  step({clang, "--target=" + triple, "-c", s.path("trees.s"), "-o", object});
  check(read_file(object).substr(0, 4) == std::string("\0\0\xff\xff", 4),
        "the assembler wrote no /bigobj object");
  return object;
}

class inspect_bigobj : public ::testing::TestWithParam<bigobj_case> {};

TEST_P(inspect_bigobj, finds_each_tree_with_and_without_symbols_and_takes_it_out_whole) {
  const std::string clang = bigobj_assembler();
  if (clang.empty()) GTEST_SKIP() << "clang++, llvm-nm or llvm-readobj is not installed here";
  const scratch s;
  const std::string object = make_bigobj(s, clang, GetParam().triple);
  step({BUILTIN_TREE_STRIP, "-o", object + ".stripped", object});

  std::vector<std::map<std::string, std::string>> laid{walked(s.path("src")),
                                                       walked(s.path("src_assets"))};
  std::sort(laid.begin(), laid.end());
  const std::string entries = "[(e['path'], e['size'], e['sha256']) for e in d['entries']]";
  for (const bool strip : {false, true}) {
    const std::string file = strip ? object + ".stripped" : object;
    SCOPED_TRACE(file);
    const run_result listed = inspect({"list", "--json", file});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    // Named by their symbols where the file keeps them.
    EXPECT_EQ(json_value(s, listed.out, doc_block("inspect/list.json"),
                         "(d['format'], sorted((str(t['name']), t['files'], t['directories'], "
                         "t['digests']) for t in d['trees']))"),
              strip ? "('COFF /bigobj object', [('None', 1, 1, True), ('None', 8, 3, False)])\n"
                    : "('COFF /bigobj object', [('app::assets', 1, 1, True), ('data', 8, 3, "
                      "False)])\n");
    EXPECT_EQ(taken_out(file, 2), laid);
    // Each tree's entries as ls gives those of the generator's own object;
    // the trees by their offsets, which follow the sections' order.
    for (const auto& [number, plain] : {std::pair{"1", "data.o"}, std::pair{"2", "assets.o"}}) {
      const run_result ls = inspect({"ls", "--json", file, "--tree", number});
      const run_result plain_ls = inspect({"ls", "--json", s.path(plain)});
      ASSERT_EQ(ls.exit_status, 0) << ls.err;
      ASSERT_EQ(plain_ls.exit_status, 0) << plain_ls.err;
      EXPECT_EQ(json_value(s, ls.out, doc_block("inspect/ls.json"), entries),
                json_value(s, plain_ls.out, doc_block("inspect/ls.json"), entries));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(each, inspect_bigobj,
                         ::testing::Values(bigobj_case{"msvc_x86_64", "x86_64-pc-windows-msvc"},
                                           bigobj_case{"msvc_arm64", "aarch64-pc-windows-msvc"},
                                           bigobj_case{"msvc_i386", "i686-pc-windows-msvc"},
                                           bigobj_case{"gnu_x86_64", "x86_64-w64-mingw32"},
                                           bigobj_case{"gnu_arm64", "aarch64-w64-mingw32"},
                                           bigobj_case{"gnu_i386", "i686-w64-mingw32"}),
                         by_name());

// A /bigobj object made to mislead in its headers: refused with the reason,
// or read without what lies outside the file.
struct bigobj_header_case {
  std::string name;
  void (*patch)(std::string& object);
  std::string refused;  // the reason; empty where the trees are read
  std::string names;    // of the trees read, as list --json gives them
};

void PrintTo(const bigobj_header_case& c, std::ostream* out) { *out << c.name; }

void put_u32(std::string& object, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) object.at(at + i) = static_cast<char>(v >> (8U * i));
}

// ANON_OBJECT_HEADER_BIGOBJ's fields.
constexpr std::size_t version_at = 4;
constexpr std::size_t class_id_at = 12;
constexpr std::size_t number_of_sections_at = 44;
constexpr std::size_t pointer_to_symbol_table_at = 48;
constexpr std::size_t number_of_symbols_at = 52;

std::vector<bigobj_header_case> bigobj_header_cases() {
  const std::string unknown = "it is not a file of a known format (ELF, PE, COFF or Mach-O)";
  const std::string by_marks = "['None', 'None']\n";
  return {
      {"sections_past_the_file",
       [](std::string& o) { put_u32(o, number_of_sections_at, 0xFFFFFFFF); },
       "its section headers lie outside the file", ""},
      {"symbol_table_past_the_file",
       [](std::string& o) {
         put_u32(o, pointer_to_symbol_table_at, static_cast<std::uint32_t>(o.size()));
       },
       "", by_marks},
      {"more_symbols_than_the_file_holds",
       [](std::string& o) { put_u32(o, number_of_symbols_at, 0xFFFFFFFF); }, "", by_marks},
      {"older_version", [](std::string& o) { o.at(version_at) = 1; }, unknown, ""},
      {"another_class_id", [](std::string& o) { o.at(class_id_at) ^= 1; }, unknown, ""},
      {"cut_short", [](std::string& o) { o.resize(number_of_symbols_at + 2); }, unknown, ""},
  };
}

class inspect_bigobj_header : public ::testing::TestWithParam<bigobj_header_case> {};

TEST_P(inspect_bigobj_header, is_refused_or_read_without_what_lies_outside_the_file) {
  const bigobj_header_case& c = GetParam();
  const std::string clang = bigobj_assembler();
  if (clang.empty()) GTEST_SKIP() << "clang++, llvm-nm or llvm-readobj is not installed here";
  const scratch s;
  std::string object = read_file(make_bigobj(s, clang, "x86_64-pc-windows-msvc"));
  c.patch(object);
  const std::string file = s.path("hostile.o");
  write_file(file, object);
  const run_result listed = inspect({"list", "--json", file});
  if (!c.refused.empty()) {
    EXPECT_EQ(listed.exit_status, 1);
    EXPECT_EQ(listed.err, "builtin-tree-inspect: " + file + ": " + c.refused + "\n");
    EXPECT_EQ(listed.out, "");
    return;
  }
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(json_value(s, listed.out, doc_block("inspect/list.json"),
                       "sorted(str(t['name']) for t in d['trees'])"),
            c.names);
}

INSTANTIATE_TEST_SUITE_P(each, inspect_bigobj_header, ::testing::ValuesIn(bigobj_header_cases()),
                         by_name());

// A universal Mach-O file of the arm64 and x86-64 programs holds the trees
// of both, each at its place in the file.
TEST(inspect_universal, finds_the_trees_of_each_slice) {
  const std::string lipo = tool(BUILTIN_TREE_LIPO);
  if (lipo.empty()) GTEST_SKIP() << "llvm-lipo is not installed here";
  const scratch s;
  make_sources(s);
  std::vector<std::string> argv{lipo, "-create", "-output", s.path("universal")};
  for (const target_case& c : cases()) {
    if (c.tools != kind::apple) continue;
    const toolchain t = tools_of(c);
    if (!t.missing.empty()) GTEST_SKIP() << t.missing;
    make_dir(s.path(c.name));
    argv.push_back(make_program(c, t, s, c.name + "/"));
  }
  step(argv);
  const std::string file = s.path("universal");
  const run_result listed = inspect({"list", "--json", file});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(json_value(s, listed.out, doc_block("inspect/list.json"),
                       "(d['format'], sorted((str(t['name']), t['files']) for t in d['trees']))"),
            "('Mach-O universal, 2 slices', [('app::assets', 1), ('app::assets', 1), ('data', "
            "8), ('data', 8)])\n");
  std::vector<std::map<std::string, std::string>> laid{walked(s.path("src")), walked(s.path("src")),
                                                       walked(s.path("src_assets")),
                                                       walked(s.path("src_assets"))};
  std::sort(laid.begin(), laid.end());
  EXPECT_EQ(taken_out(file, 4), laid);
}

}  // namespace
