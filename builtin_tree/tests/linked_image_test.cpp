// The generator's objects for targets that no runtime library here serves
// (the MSVC ABI, macOS): each is linked by its target's real linker with a
// freestanding program that reads the tree, and the tree is then read back
// out of the linked image by the library itself. It must be the directory
// that was laid in, byte for byte, all of it inside the one section where the
// variable's symbol is, although the linker was told to drop what nothing
// uses. All these targets are little-endian and lay entries out as the host
// does, so the host's library reads their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "consumers/dump.hpp"
#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using builtin_tree::testing::by_name;
using builtin_tree::testing::run;
using builtin_tree::testing::run_options;
using builtin_tree::testing::run_result;
using namespace std::string_literals;

// Set-up steps and reads of the image throw, so that a failed one ends its
// case with the reason.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  check(static_cast<bool>(in), "cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  check(static_cast<bool>(out), "cannot write " + path.string());
}

// A fresh directory under /tmp, removed with everything in it.
class scratch {
 public:
  scratch() {
    std::string name = "/tmp/btl.XXXXXX";
    check(::mkdtemp(name.data()) != nullptr, "mkdtemp " + name);
    root_ = name;
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] const fs::path& root() const { return root_; }
  [[nodiscard]] std::string path(std::string_view relative) const { return root_ / relative; }

 private:
  fs::path root_;
};

// data/: names with a space, a leading dot and UTF-8, an empty file, an
// empty directory, a sibling that a full-path order sorts after sub/'s
// entries, and a binary file of every byte value; none invalid on Windows.
void make_data(const scratch& s) {
  fs::create_directories(s.path("data/empty_dir"));
  fs::create_directories(s.path("data/sub"));
  write_file(s.path("data/a b.txt"), "spaces\n");
  write_file(s.path("data/.hidden"), "dot\n");
  write_file(s.path("data/empty"), "");
  write_file(s.path("data/\xc3\xa9t\xc3\xa9.txt"), "utf-8 \xc3\xa9\n");
  write_file(s.path("data/sub-x"), "sorts after sub/ in a full-path order\n");
  std::string binary;
  for (unsigned i = 0; i < 2 * 1024 + 3; ++i) binary += static_cast<char>((i * 97 + i / 256) % 256);
  write_file(s.path("data/sub/all bytes.bin"), binary);
}

// dump.hpp's lines for `dir` on disk and everything below it, `path` being
// its path in the tree: what the tree must hold.
std::string lines_of(const fs::path& dir, const std::string& path) {
  std::string out = escaped(path + "/") + "\n";
  std::vector<fs::path> children;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) children.push_back(e.path());
  std::sort(children.begin(), children.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();  // byte order
  });
  for (const fs::path& child : children) {
    const std::string child_path = path + "/" + child.filename().string();
    if (fs::is_directory(child)) {
      out += lines_of(child, child_path);
      continue;
    }
    const std::string bytes = read_file(child);
    out += escaped(child_path) + " " + std::to_string(bytes.size()) + " " + escaped(bytes) + "\n";
  }
  return out;
}

// Little-endian fields of a file, each read checked against its end.
class le_file {
 public:
  explicit le_file(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] std::string_view bytes(std::uint64_t at, std::uint64_t size) const {
    check(at <= bytes_.size() && size <= bytes_.size() - at,
          "the image is cut short: " + std::to_string(size) + " bytes at " + std::to_string(at));
    return bytes_.substr(at, size);
  }
  [[nodiscard]] std::uint64_t u(std::uint64_t at, std::size_t size) const {
    const std::string_view b = bytes(at, size);
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8U | static_cast<unsigned char>(b[i]);
    return value;
  }
  [[nodiscard]] std::uint64_t u8(std::uint64_t at) const { return u(at, 1); }
  [[nodiscard]] std::uint64_t u16(std::uint64_t at) const { return u(at, 2); }
  [[nodiscard]] std::uint64_t u32(std::uint64_t at) const { return u(at, 4); }
  [[nodiscard]] std::uint64_t u64(std::uint64_t at) const { return u(at, 8); }
  // The NUL-terminated name at `at`.
  [[nodiscard]] std::string_view name(std::uint64_t at) const {
    const std::string_view rest = bytes(at, bytes_.size() - at);
    const std::size_t end = rest.find('\0');
    check(end != std::string_view::npos, "a name runs past the end of its table");
    return rest.substr(0, end);
  }

 private:
  std::string_view bytes_;
};

// One section of a linked image: its address (relative to the image's base,
// for PE), its size in memory and where its bytes are in the file; memory
// past the file's bytes is zero.
struct section {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t file_size = 0;
};

// Where a symbol is defined: its section and its offset in that section.
struct symbol_place {
  section where;
  std::uint64_t offset = 0;
  bool external = false;  // as the image's symbol table marks it
};

// Mach-O 64-bit, as <mach-o/loader.h> and <mach-o/nlist.h> give it.
constexpr std::uint32_t MH_MAGIC_64 = 0xFEEDFACF;
constexpr std::uint32_t LC_SYMTAB = 0x2;
constexpr std::uint32_t LC_SEGMENT_64 = 0x19;
constexpr std::uint64_t sizeof_mach_header_64 = 32;
constexpr std::uint64_t sizeof_segment_command_64 = 72;
constexpr std::uint64_t sizeof_section_64 = 80;
constexpr std::uint64_t sizeof_nlist_64 = 16;
constexpr std::uint64_t N_STAB = 0xE0;  // debugging entries, which are no definitions
constexpr std::uint64_t N_TYPE = 0x0E;
constexpr std::uint64_t N_SECT = 0x0E;
constexpr std::uint64_t N_EXT = 0x01;

symbol_place find_in_mach_o(const le_file& f, std::string_view symbol) {
  std::vector<section> sections;  // in the order n_sect counts them, from 1
  std::uint64_t symoff = 0;
  std::uint64_t nsyms = 0;
  std::uint64_t stroff = 0;
  std::uint64_t strsize = 0;
  std::uint64_t command = sizeof_mach_header_64;
  for (std::uint64_t i = 0, ncmds = f.u32(16); i < ncmds; ++i) {
    const std::uint64_t cmd = f.u32(command);
    const std::uint64_t cmdsize = f.u32(command + 4);
    check(cmdsize >= 8, "a load command is shorter than its header");
    if (cmd == LC_SEGMENT_64) {
      for (std::uint64_t j = 0, nsects = f.u32(command + 64); j < nsects; ++j) {
        const std::uint64_t at = command + sizeof_segment_command_64 + j * sizeof_section_64;
        const std::uint64_t size = f.u64(at + 40);
        sections.push_back({f.u64(at + 32), size, f.u32(at + 48), size});
      }
    } else if (cmd == LC_SYMTAB) {
      symoff = f.u32(command + 8);
      nsyms = f.u32(command + 12);
      stroff = f.u32(command + 16);
      strsize = f.u32(command + 20);
    }
    command += cmdsize;
  }
  const le_file strings(f.bytes(stroff, strsize));
  for (std::uint64_t i = 0; i < nsyms; ++i) {
    const std::uint64_t at = symoff + i * sizeof_nlist_64;
    const std::uint64_t n_type = f.u8(at + 4);
    if (strings.name(f.u32(at)) != symbol || (n_type & N_STAB) != 0 ||
        (n_type & N_TYPE) != N_SECT) {
      continue;
    }
    const std::uint64_t n_sect = f.u8(at + 5);
    check(n_sect >= 1 && n_sect <= sections.size(), "the symbol's section does not exist");
    const section& where = sections[n_sect - 1];
    const std::uint64_t n_value = f.u64(at + 8);
    check(n_value >= where.address && n_value - where.address < where.size,
          "the symbol lies outside its section");
    return {where, n_value - where.address, (n_type & N_EXT) != 0};
  }
  throw std::runtime_error("no symbol " + std::string(symbol) + " in the image");
}

// PE32 and PE32+, as winnt.h gives them; the symbol table is the COFF one
// that lld-link writes with /debug:symtab.
constexpr std::uint64_t e_lfanew = 0x3C;
constexpr std::uint64_t IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x10B;
constexpr std::uint64_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;
constexpr std::uint64_t IMAGE_SIZEOF_FILE_HEADER = 20;
constexpr std::uint64_t IMAGE_SIZEOF_SECTION_HEADER = 40;
constexpr std::uint64_t IMAGE_SIZEOF_SYMBOL = 18;
constexpr std::uint64_t IMAGE_SYM_CLASS_EXTERNAL = 2;

symbol_place find_in_pe(const le_file& f, std::string_view symbol) {
  const std::uint64_t signature = f.u32(e_lfanew);
  check(f.bytes(signature, 4) == "PE\0\0"s, "no PE signature");
  const std::uint64_t header = signature + 4;  // IMAGE_FILE_HEADER
  const std::uint64_t number_of_sections = f.u16(header + 2);
  const std::uint64_t pointer_to_symbol_table = f.u32(header + 8);
  const std::uint64_t number_of_symbols = f.u32(header + 12);
  const std::uint64_t size_of_optional_header = f.u16(header + 16);
  const std::uint64_t magic = f.u16(header + IMAGE_SIZEOF_FILE_HEADER);
  check(magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC || magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC,
        "neither a PE32 nor a PE32+ image");
  check(pointer_to_symbol_table != 0, "no symbol table: link with /debug:symtab");

  std::vector<section> sections;  // in the order SectionNumber counts them, from 1
  for (std::uint64_t i = 0; i < number_of_sections; ++i) {
    const std::uint64_t at = header + IMAGE_SIZEOF_FILE_HEADER + size_of_optional_header +
                             i * IMAGE_SIZEOF_SECTION_HEADER;
    const std::uint64_t virtual_size = f.u32(at + 8);
    sections.push_back(
        {f.u32(at + 12), virtual_size, f.u32(at + 20), std::min(virtual_size, f.u32(at + 16))});
  }
  // The string table follows the symbols, its size first.
  const std::uint64_t string_table =
      pointer_to_symbol_table + number_of_symbols * IMAGE_SIZEOF_SYMBOL;
  const le_file strings(f.bytes(string_table, f.u32(string_table)));
  for (std::uint64_t i = 0, aux = 0; i < number_of_symbols; i += 1 + aux) {
    const std::uint64_t at = pointer_to_symbol_table + i * IMAGE_SIZEOF_SYMBOL;
    aux = f.u8(at + 17);  // NumberOfAuxSymbols, records that follow this one
    // A name of up to 8 bytes stands in its field; a longer one is in the
    // string table, at the offset after four zero bytes.
    const std::string_view short_name = f.bytes(at, 8);
    const std::string_view name =
        f.u32(at) == 0 ? strings.name(f.u32(at + 4)) : short_name.substr(0, short_name.find('\0'));
    if (name != symbol) continue;
    const std::uint64_t section_number = f.u16(at + 12);
    check(section_number >= 1 && section_number <= sections.size(),
          "the symbol is not defined in a section");
    const section& where = sections[section_number - 1];
    const std::uint64_t value = f.u32(at + 8);  // the offset in the section
    check(value < where.size, "the symbol lies outside its section");
    return {where, value, f.u8(at + 16) == IMAGE_SYM_CLASS_EXTERNAL};
  }
  throw std::runtime_error("no symbol " + std::string(symbol) + " in the image");
}

symbol_place find_symbol(const le_file& f, std::string_view symbol) {
  if (f.bytes(0, 2) == "MZ") return find_in_pe(f, symbol);
  check(f.u32(0) == MH_MAGIC_64, "neither a PE image nor a 64-bit little-endian Mach-O one");
  return find_in_mach_o(f, symbol);
}

// A copy of a section's bytes, as 16-aligned as the section is in memory, so
// that the tree's entries are aligned in it as in the running program.
class section_copy {
 public:
  section_copy(const le_file& f, const section& s) : blocks_((s.size + 15) / 16), size_(s.size) {
    check(s.address % 16 == 0, "the section is not 16-aligned");
    const std::string_view bytes = f.bytes(s.file_offset, s.file_size);
    std::memcpy(blocks_.data(), bytes.data(), bytes.size());
  }

  [[nodiscard]] std::string_view bytes() const {
    return {reinterpret_cast<const char*>(blocks_.data()), size_};
  }

 private:
  struct alignas(16) block {
    std::array<char, 16> bytes;
  };
  std::vector<block> blocks_;  // zero past the file's bytes
  std::size_t size_;
};

// Whether `size` bytes at `p` lie inside `region`.
bool inside(std::string_view region, const void* p, std::size_t size) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto begin = reinterpret_cast<std::uintptr_t>(region.data());
  return at >= begin && at - begin <= region.size() && size <= region.size() - (at - begin);
}

// dump.hpp's lines for `dir` in `tree` and everything below it, read with
// the library. Each listing, name and content is checked to lie in `region`
// before it is read, so that a broken table fails the case instead of reading
// past the copy.
std::string lines_of(const builtin_tree::tree& tree, std::string_view region,
                     const std::string& dir) {
  const auto [entries, err] = tree.read_dir(dir);
  check(!err, err ? err->text() : "");
  check(entries.size() <= region.size() / sizeof(builtin_tree::entry) &&
            inside(region, entries.data(), entries.size() * sizeof(builtin_tree::entry)),
        "the listing of " + dir + " lies outside the section");
  for (const builtin_tree::entry& e : entries) {
    check(inside(region, e.name().data(), e.name().size()),
          "a name in " + dir + " lies outside the section");
  }
  std::string out;
  for (const builtin_tree::entry& e : entries) {
    const std::string path = (dir == "." ? "" : dir + "/") + std::string(e.name());
    if (e.is_dir()) {
      out += escaped(path + "/") + "\n" + lines_of(tree, region, path);
      continue;
    }
    const auto [bytes, file_err] = tree.read_file(path);
    check(!file_err, file_err ? file_err->text() : "");
    check(inside(region, bytes.data(), bytes.size()), path + " lies outside the section");
    out += escaped(path) + " " + std::to_string(e.size()) + " " + escaped(bytes) + "\n";
  }
  return out;
}

// The whole tree that `symbol` names in the linked image at `path`.
struct read_back {
  std::string dump;
  bool external = false;
};

read_back read_image(const std::string& path, std::string_view symbol) {
  const std::string image = read_file(path);
  const le_file f(image);
  const symbol_place place = find_symbol(f, symbol);
  const section_copy copy(f, place.where);
  check(place.offset % alignof(builtin_tree::tree) == 0 &&
            place.offset + sizeof(builtin_tree::tree) <= copy.bytes().size(),
        "the root entry is misaligned or runs past its section");
  const auto* tree =
      reinterpret_cast<const builtin_tree::tree*>(copy.bytes().data() + place.offset);
  return {lines_of(*tree, copy.bytes(), "."), place.external};
}

// Runs a compiler, the generator or a linker, which must succeed quietly:
// a warning is a fault too.
void step(const std::vector<std::string>& argv) {
  const run_result r = run(argv);
  std::string command;
  for (const std::string& arg : argv) command += " " + arg;
  check(r.exit_status == 0 && r.out.empty() && r.err.empty(),
        "failed or not quiet (exit status " + std::to_string(r.exit_status) + "):" + command +
            "\n" + r.out + r.err);
}

enum class toolchain { msvc, apple };

struct image_case {
  std::string name;
  toolchain tools;
  std::string target;                   // the compiler's --target
  std::vector<std::string> link_flags;  // for the target, besides the common ones
  bool run_under_wine = false;          // and expect exit status 0
};

// A failure names the case.
void PrintTo(const image_case& c, std::ostream* out) { *out << c.name; }

struct tool {
  std::string name;
  std::string path;
};

std::vector<tool> tools_of(const image_case& c) {
  if (c.tools == toolchain::msvc) {
    return {{"clang-cl", BUILTIN_TREE_CLANG_CL}, {"lld-link", BUILTIN_TREE_LLD_LINK}};
  }
  return {{"clang++", BUILTIN_TREE_CLANGXX}, {"ld64.lld-14", BUILTIN_TREE_LD64_LLD}};
}

// Freestanding: there is no standard library for these targets here.
std::vector<std::string> compile(const image_case& c, const std::string& source,
                                 const std::string& object) {
  if (c.tools == toolchain::msvc) {
    return {BUILTIN_TREE_CLANG_CL, "--target=" + c.target, "/GS-", "/Zl", "/c", source,
            "/Fo" + object};
  }
  return {BUILTIN_TREE_CLANGXX,
          "--target=" + c.target,
          "-ffreestanding",
          "-nostdinc++",
          "-c",
          source,
          "-o",
          object};
}

// With the symbol table kept, and dropping whatever nothing refers to.
std::vector<std::string> link(const image_case& c, const std::vector<std::string>& objects,
                              const std::string& image) {
  std::vector<std::string> argv;
  if (c.tools == toolchain::msvc) {
    argv = {BUILTIN_TREE_LLD_LINK, "/entry:start", "/subsystem:console", "/nodefaultlib",
            "/debug:symtab",       "/opt:ref",     "/out:" + image};
  } else {
    argv = {BUILTIN_TREE_LD64_LLD, "-e", "_start", "-dead_strip", "-o", image};
  }
  argv.insert(argv.end(), c.link_flags.begin(), c.link_flags.end());
  argv.insert(argv.end(), objects.begin(), objects.end());
  return argv;
}

// The variable's symbol, mangled as the target's C++ ABI does.
std::string symbol_of(const image_case& c) {
  return c.tools == toolchain::msvc ? "?data@@3Vtree@builtin_tree@@B" : "_data";
}

// The tree's root as tree.hpp lays it out; a class, as MSVC mangles a struct
// otherwise. Exit status 0 only when the root is a directory holding just
// "data", a directory too.
constexpr std::string_view consumer_source = R"(
namespace builtin_tree {
class tree {
 public:
  long long name, content;
  unsigned long long size;
  unsigned name_size, is_dir;
};
}  // namespace builtin_tree
extern const builtin_tree::tree data;

extern "C" int start() {
  const char* root = reinterpret_cast<const char*>(&data);
  const auto* child = reinterpret_cast<const builtin_tree::tree*>(root + data.content);
  const char* name = reinterpret_cast<const char*>(child) + child->name;
  if (data.is_dir != 1 || data.size != 1 || child->is_dir != 1 || child->name_size != 4) return 1;
  for (int i = 0; i < 4; ++i) {
    if (name[i] != "data"[i]) return 2;
  }
  return 0;
}
)";

std::vector<image_case> cases() {
  return {
      {"msvc_x86_64", toolchain::msvc, "x86_64-pc-windows-msvc", {}, true},
      {"msvc_arm64", toolchain::msvc, "aarch64-pc-windows-msvc", {}},
      // The reference's @feat.00 must reach the tree's object, or the linker
      // refuses it as unfit for safe exception handlers.
      {"msvc_i386", toolchain::msvc, "i686-pc-windows-msvc", {"/safeseh"}},
      {"macos_arm64",
       toolchain::apple,
       "arm64-apple-macos11",
       {"-arch", "arm64", "-platform_version", "macos", "11.0", "11.0"}},
      {"macos_x86_64",
       toolchain::apple,
       "x86_64-apple-macos10.15",
       {"-arch", "x86_64", "-platform_version", "macos", "10.15", "10.15"}},
  };
}

class linked_image : public ::testing::TestWithParam<image_case> {};

TEST_P(linked_image, holds_the_whole_tree_where_its_symbol_is) {
  const image_case& c = GetParam();
  for (const tool& t : tools_of(c)) {
    if (!fs::exists(t.path))
      GTEST_SKIP() << t.name << " is not installed here; ./dependencies.sh tests installs it";
  }
  const scratch s;
  make_data(s);
  write_file(s.path("reference.cpp"), "namespace probe { extern const int abi = 0; }\n");
  write_file(s.path("consumer.cpp"), consumer_source);
  const std::string image = s.path(c.tools == toolchain::msvc ? "program.exe" : "program");
  step(compile(c, s.path("reference.cpp"), s.path("reference.o")));
  step({BUILTIN_TREE_GENERATOR, "--like", s.path("reference.o"), "--variable", "data", "--output",
        s.path("data.o"), "--base", s.root(), "--", "data"});
  step(compile(c, s.path("consumer.cpp"), s.path("consumer.o")));
  step(link(c, {s.path("consumer.o"), s.path("data.o")}, image));

  const read_back back = read_image(image, symbol_of(c));
  EXPECT_EQ(back.dump, lines_of(s.path("data"), "data"));
  // A Mach-O private extern stays in the image as a local symbol, so that
  // the image does not export it; lld-link's table keeps the external.
  EXPECT_EQ(back.external, c.tools == toolchain::msvc);

  if (!c.run_under_wine) return;
  const std::string wine = BUILTIN_TREE_WINE64;
  if (!fs::exists(wine)) {
    GTEST_SKIP() << "wine64 is not installed here; ./dependencies.sh tests installs it";
  }
  run_options in_scratch;
  in_scratch.cwd = s.root();
  const run_result ran = run({"/usr/bin/env", "WINEDEBUG=-all", wine, image}, in_scratch);
  EXPECT_EQ(ran.signal, 0);
  EXPECT_EQ(ran.exit_status, 0) << ran.err;
}

INSTANTIATE_TEST_SUITE_P(each, linked_image, ::testing::ValuesIn(cases()), by_name());

}  // namespace
