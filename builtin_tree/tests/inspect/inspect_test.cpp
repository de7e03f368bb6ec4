// builtin-tree-inspect on this machine's own files: objects that the real
// generator wrote, a program and a shared library linked from them, and
// their stripped copies. What it lists is checked against the JSON schema
// of docs/inspect.md, what it takes out against the directory laid in, as a
// walk of the disk finds it; and trees made to mislead are refused with
// their exact reasons, nothing written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "doc_blocks.hpp"
#include "generator_run.hpp"
#include "inspection.hpp"
#include "linking.hpp"
#include "missing.hpp"

namespace {

using namespace builtin_tree::testing;

// The expected error texts are compared whole, so this prefix is joined in front of a refusal's
// own words, and a newline is added behind them.
constexpr std::string_view command = "builtin-tree-inspect: ";

// Lays `dir` below s.path("src") in as `variable` at `object`, with the
// generator's further options `options`.
void lay_in(const scratch& s, const std::string& variable, const std::string& dir,
            const std::string& object, std::vector<std::string> options = {}) {
  // With --base the generator names entries relative to src, so laying in "data" gives paths such
  // as "data/sub/text.txt", with no trace of the scratch directory in them.
  std::vector<std::string> argv{generator, "--variable", variable,     "--output",
                                object,    "--base",     s.path("src")};
  // The options must stand before the "--", which ends them; what follows is taken as a directory
  // to lay in.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--", dir});
  const run_result r = run(argv);
  check(r.exit_status == 0, "the generator failed: " + r.err);
}

// src/data, src/assets and src/live laid in as data (plain), app::assets
// (digests) and live (live), and linked into a program.
struct program {
  std::string path;
  // Kept beside the program so that a test can link the same objects again, into a shared library.
  std::vector<std::string> objects;
};

program make_program(const scratch& s) {
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  make_dir(s.path("src/assets"));
  write_file(s.path("src/assets/index.html"), "<p>hello</p>\n");
  make_dir(s.path("src/live"));
  lay_in(s, "data", "data", s.path("data.o"));
  lay_in(s, "app::assets", "assets", s.path("assets.o"), {"--digest", "sha256"});
  lay_in(s, "live", "live", s.path("live.o"), {"--live", "--exclude", "*.tmp"});
  write_file(s.path("main.cpp"), "int main() { return 0; }\n");
  // The order matters: the linker lays the trees out as the objects are named here, and tests that
  // work on stripped files choose a tree by its number. Tree 1 is data, tree 2 is app::assets and
  // tree 3 is live.
  program p{s.path("program"), {s.path("data.o"), s.path("assets.o"), s.path("live.o")}};
  // main.cpp refers to none of the trees. They reach the program because their objects are named
  // to the linker directly, where members of an archive that nothing refers to would be left out.
  std::vector<std::string> inputs{s.path("main.cpp")};
  inputs.insert(inputs.end(), p.objects.begin(), p.objects.end());
  const run_result linked = link(inputs, p.path);
  check(linked.exit_status == 0, "the link failed: " + linked.err);
  return p;
}

// Writes the copy beside `file` and leaves `file` itself as it was, so a test can use both. The
// tests also read the ".stripped" ending, as a sign that trees must be chosen by number there.
std::string stripped(const std::string& file) {
  const run_result r = run({BUILTIN_TREE_STRIP, "-o", file + ".stripped", file});
  check(r.exit_status == 0, "llvm-strip failed: " + r.err);
  return file + ".stripped";
}

// What list --json says of each tree, as Python reads it.
constexpr std::string_view trees_summary =
    "[(t['name'], t['symbol'] is not None, t['files'], t['directories'], t['digests'], "
    "t['forms'], t['live'] and (t['live']['dirs'], t['live']['exclude'])) for t in d['trees']]";

// Goes over the same program twice. Stripping may change no more than the name and the symbol: the
// counts of files and directories, the digests and the live tree's directories and patterns must
// read the same, since they come from the tree's own data.
TEST(inspect, lists_each_tree_of_a_program_by_its_symbol_and_of_a_stripped_one_by_its_mark) {
  const scratch s;
  const program p = make_program(s);
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "stripped" : "with symbols");
    const std::string file = strip ? stripped(p.path) : p.path;
    const run_result r = inspect({"list", "--json", file});
    // An assertion, not an expectation: after a failure there would be no JSON for Python to read,
    // and the real error would be lost behind a parse error.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // In the order of their offsets, which follows the link's order.
    EXPECT_EQ(json_value(s, r.out, doc_block("inspect/list.json"), std::string(trees_summary)),
              strip ? "[(None, False, 8, 3, False, [], None), (None, False, 1, 1, True, [], None), "
                      "(None, False, 0, 0, False, [], (['live'], ['*.tmp']))]\n"
                    : "[('data', True, 8, 3, False, [], None), ('app::assets', True, 1, 1, True, "
                      "[], None), ('live', True, 0, 0, False, [], (['live'], ['*.tmp']))]\n");
  }
}

// Lays in the same directory that other tests read eight files from, but with --live, so an empty
// result would be misleading. ls, cat and extract must therefore refuse with one and the same
// message, while list still describes the tree.
TEST(inspect, a_live_tree_holds_nothing_to_list_print_or_take_out) {
  const scratch s;
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  lay_in(s, "live", "data", s.path("live.o"), {"--live"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ls", s.path("live.o")},
        std::vector<std::string>{"cat", s.path("live.o"), "data/empty"},
        std::vector<std::string>{"extract", s.path("live.o"), "--to", s.path("out")}}) {
    const run_result r = inspect(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, std::string(command) + s.path("live.o") +
                         ": holds a live tree, which holds no file: its program reads the "
                         "directories that list names when it asks\n");
  }
  // The refusal comes before the directory given to --to is made, so not even an empty one is left
  // behind.
  EXPECT_EQ(what_is_at(s.path("out")), "nothing");
  const run_result listed = inspect({"list", s.path("live.o")});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  // The text searched for starts and ends with a newline, so it matches whole lines in this order
  // and not a part of a longer line.
  EXPECT_NE(listed.out.find("\n  live: yes, read from its directories when the program asks\n"
                            "  base: " +
                            s.path("src") + "\n  dir: data\n  follow symlinks: no\n"),
            std::string::npos)
      << listed.out;
}

// Status 2 stands for a call without arguments, apart from the 1 of a refusal. The usage text is
// the same both times, but goes to standard error when nothing was asked and to standard output
// when --help asked for it.
TEST(inspect, prints_its_usage_and_version) {
  const run_result bare = inspect({});
  EXPECT_EQ(bare.exit_status, 2);
  EXPECT_TRUE(bare.err.starts_with("usage: builtin-tree-inspect [--json] list FILE\n")) << bare.err;
  EXPECT_EQ(bare.out, "");
  const run_result help = inspect({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, bare.err);
  const run_result version = inspect({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // The macro must expand to a string literal, because it is joined with its neighbours at compile
  // time.
  EXPECT_EQ(version.out, "builtin-tree-inspect " BUILTIN_TREE_VERSION "\n");
}

TEST(inspect, lists_an_object_as_text) {
  const scratch s;
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  lay_in(s, "app::data", "data", s.path("data.o"));
  const run_result r = inspect({"list", s.path("data.o")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const run_result size =
      run({BUILTIN_TREE_PYTHON, "-c", "import os,sys; print(os.path.getsize(sys.argv[1]))",
           s.path("data.o")});
  ASSERT_EQ(size.exit_status, 0);
  // Compares everything before the size line exactly. If that line were missing, find would give
  // npos, substr would return the whole output, and the comparison would fail. The symbol is the
  // mangled app::data: a 3-letter name, then a 4-letter one. Offset 64 is the first byte after the
  // header of a 64-bit ELF file.
  EXPECT_EQ(r.out.substr(0, r.out.find("  size:")), s.path("data.o") +
                                                        ": ELF 64-bit little-endian, 1 tree\n"
                                                        "tree 1: app::data\n"
                                                        "  symbol: _ZN3app4dataE\n"
                                                        "  section: .rodata.builtin_tree\n"
                                                        "  offset: 64\n");
  EXPECT_NE(r.out.find("\n  files: 8\n  directories: 3\n  digests: none\n  forms: none\n"),
            std::string::npos)
      << r.out;
}

// Runs the same extractions on four linked files and on one plain object. The linked files hold
// several trees, so --tree has to choose: by name where symbols remain, by number where they were
// stripped.
TEST(inspect, takes_each_tree_out_of_a_program_a_stripped_one_and_a_shared_library) {
  const scratch s;
  const program p = make_program(s);
  const std::string library = s.path("libtrees.so");
  std::vector<std::string> argv{BUILTIN_TREE_CXX, "-shared", "-o", library};
  argv.insert(argv.end(), p.objects.begin(), p.objects.end());
  const run_result linked = run(argv);
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  // Numbers the output directories, out0 to out4, because extract refuses to write over what an
  // earlier round left.
  int n = 0;
  for (const std::string& file :
       {p.path, stripped(p.path), library, stripped(library), s.path("data.o")}) {
    SCOPED_TRACE(file);
    const std::string out = s.path("out" + std::to_string(n++));
    // The object holds a single tree, which extract takes without --tree.
    const bool one = file.ends_with("data.o");
    const run_result data =
        one ? inspect({"extract", file, "--to", out})
            : inspect({"extract", file, "--tree", file.ends_with(".stripped") ? "1" : "data",
                       "--to", out});
    ASSERT_EQ(data.exit_status, 0) << data.err;
    // Compares two walks of the disk, names and contents together, so a missing, extra or changed
    // entry shows up as a difference.
    EXPECT_EQ(walked(out + "/data"), walked(s.path("src/data")));
    // The parts below come from tree 2 as well, which the lone object does not have.
    if (one) continue;
    // A part of a tree: a directory under its own name, and a file.
    const run_result sub =
        inspect({"extract", file, "--tree", "2", "assets", "--to", out + "/part"});
    ASSERT_EQ(sub.exit_status, 0) << sub.err;
    EXPECT_EQ(walked(out + "/part"),
              (std::map<std::string, std::string>{{"assets", "dir"},
                                                  {"assets/index.html", "file: <p>hello</p>\n"}}));
    // Gives the number as "--tree=1", the other spelling of the option. A single file lands
    // straight in the target under its last element, text.txt, without the data/sub that leads to
    // it.
    const run_result one_file =
        inspect({"extract", file, "--tree=1", "data/sub/text.txt", "--to", out + "/file"});
    ASSERT_EQ(one_file.exit_status, 0) << one_file.err;
    EXPECT_EQ(walked(out + "/file"),
              (std::map<std::string, std::string>{
                  {"text.txt", what_is_at(s.path("src/data/sub/text.txt"))}}));
  }
}

TEST(inspect, ls_gives_each_entry_s_size_digest_and_forms) {
  // The generator cannot make gzip forms where the encoder is missing, so the test is skipped with
  // the reason instead of failing.
  if (const std::string missing = missing_encodings({"gzip"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const scratch s;
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  lay_in(s, "data", "data", s.path("data.o"), {"--digest", "sha256", "--compress", "gzip"});
  const run_result r = inspect({"ls", "--json", s.path("data.o")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Both sides are sorted lists of tuples that start with the path. Paths are unique in a tree, so
  // sorting is settled there and never gets to compare a directory's None with a file's number,
  // which Python would refuse.
  const std::string listed = json_value(
      s, r.out, doc_block("inspect/ls.json"),
      "sorted((e['path'], e['type'], e['size'], e['sha256'], [f['encoding'] for f in e['forms'] "
      "or []]) for e in d['entries'])");
  // Python's own walk and digests; a gzip form where gzip makes a file
  // smaller, which the files of more than 100 bytes here are.
  const run_result walk =
      run({BUILTIN_TREE_PYTHON, "-c",
           "import hashlib, os, sys\n"
           "root = sys.argv[1]\n"
           "out = []\n"
           "for top, dirs, files in os.walk(root):\n"
           "  for n in dirs:\n"
           "    out.append((os.path.relpath(os.path.join(top, n), os.path.dirname(root)), "
           "'directory', None, None, []))\n"
           "  for n in files:\n"
           "    b = open(os.path.join(top, n), 'rb').read()\n"
           "    out.append((os.path.relpath(os.path.join(top, n), os.path.dirname(root)), 'file', "
           "len(b), hashlib.sha256(b).hexdigest(), ['gzip'] if len(b) > 100 else []))\n"
           "out.append(('data', 'directory', None, None, []))\n"
           "print(sorted(out))\n",
           s.path("src/data")});
  ASSERT_EQ(walk.exit_status, 0) << walk.err;
  // Both texts were printed by Python from the same kind of tuples, so comparing them as strings
  // compares the values. A size or digest that the tree holds wrongly would differ from what
  // Python worked out from the files themselves.
  EXPECT_EQ(listed, walk.out);
  // As text, a line each, a directory's path ending in "/".
  const run_result text = inspect({"ls", s.path("data.o"), "data/sub"});
  ASSERT_EQ(text.exit_status, 0) << text.err;
  // Builds the start of the line for "all bytes.bin": its type, its size of 2307 bytes and its
  // digest, then the gzip form. Python prints the digest with end='' because a newline there would
  // break the expected line in two.
  EXPECT_NE(
      text.out.find("f 2307 " +
                    run({BUILTIN_TREE_PYTHON, "-c",
                         "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read())"
                         ".hexdigest(), end='')",
                         s.path("src/data/sub/all bytes.bin")})
                        .out +
                    +" gzip:"),
      std::string::npos)
      << text.out;
}

// First the bytes of a file, which must come out unchanged, then a table of calls that must be
// refused. The table mixes paths that are no file, trees that do not exist, options given to the
// wrong command and a file that cannot be read.
TEST(inspect, cat_prints_a_file_s_bytes_and_refuses_what_is_not_one) {
  const scratch s;
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  lay_in(s, "data", "data", s.path("data.o"));
  const run_result r = inspect({"cat", s.path("data.o"), "data/sub/all bytes.bin"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(s.path("src/data/sub/all bytes.bin")));
  struct refusal {
    std::vector<std::string> args;
    // Without the command's prefix and the closing newline, which the loop adds.
    std::string err;
  };
  // Some rows fix the order of the checks: "data" is a directory, yet with --tree 2 the refusal is
  // about the tree, so the tree is chosen before the path is looked up. A newline in a path is
  // shown as a backslash and an n, which keeps the message on one line. main.cpp is never written
  // in this test, so it stands for a file that is not there.
  for (const refusal& c : std::vector<refusal>{
           {{"cat", s.path("data.o"), "data/sub"}, "data/sub: is a directory"},
           {{"cat", s.path("data.o"), "data/none"}, "data/none: is not in the tree"},
           {{"cat", s.path("data.o"), "data/new\nline/x"}, "data/new\\nline/x: is not in the tree"},
           {{"cat", s.path("data.o"), "data", "--tree", "2"},
            s.path("data.o") + ": holds no tree number 2 (see list)"},
           {{"cat", s.path("data.o"), "data", "--tree", "other"},
            s.path("data.o") + ": holds no tree other (see list)"},
           {{"cat", s.path("data.o")}, "cat: needs the PATH of a file"},
           {{"cat", s.path("data.o"), "data", "--json"}, "--json: goes with list and ls"},
           {{"ls", s.path("data.o"), "--to", "x"}, "--to: goes with extract"},
           {{"extract", s.path("data.o")}, "--to: is required"},
           {{"ls", s.path("data.o"), "--tree="}, "--tree: needs a tree's name or number"},
           {{"list", s.path("data.o"), "--tree", "1"}, "--tree: goes with ls, cat and extract"},
           {{"list", s.path("data.o"), "x"}, "x: is one argument too many"},
           {{"show", s.path("data.o")},
            "show: unknown command: it must be list, ls, cat or extract"},
           {{"list", "--frobnicate"}, "--frobnicate: unknown option (see --help)"},
           {{"list", s.path("main.cpp")},
            s.path("main.cpp") + ": cannot be read: no such file or directory"},
       }) {
    const run_result refused = inspect(c.args);
    EXPECT_EQ(refused.exit_status, 1) << c.err;
    EXPECT_EQ(refused.err, std::string(command) + c.err + "\n");
    // A refusal leaves standard output empty, so a caller that pipes cat's output elsewhere gets
    // no stray text in it.
    EXPECT_EQ(refused.out, "");
  }
}

// A tree with names that the cases below make hostile, two bytes at a time.
struct hostile_case {
  // Names the case when GoogleTest prints its parameter, through PrintTo below.
  std::string name;
  // Makes the object's bytes hostile.
  void (*patch)(std::string& object);
  std::string path;  // where the reader finds the fault
  // The exact words that follow the path. An empty path means that the fault lies in the tree's
  // own fields, "." that it lies in the root, and anything else names the entry.
  std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// hostile_case. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const hostile_case& c, std::ostream* out) { *out << c.name; }

// Every `from` in `object` made `to`, of the same size.
void replace_all(std::string& object, std::string_view from, std::string_view to) {
  std::size_t found = 0;
  // The search goes on from the place just replaced, so `to` must not hold `from`, or the loop
  // would not end. Equal sizes matter because the tree finds its parts by offsets: one byte more
  // or less would shift everything behind it and cause a different fault from the one under test.
  for (std::size_t at = object.find(from); at != std::string::npos; at = object.find(from, at)) {
    object.replace(at, from.size(), to);
    ++found;
  }
  // A name that the object no longer holds would leave it undamaged, and the case would then test
  // nothing. This stops it with a clear reason.
  check(found != 0, "the object holds no " + std::string(from));
}

// The host's byte order, which the generator lays a tree out in; the tree's
// variable stands at the head of its section, at byte 64 of an ELF object.
constexpr std::uint64_t tree_at = 64;

// Goes from the highest byte down, so the byte at `at` ends up lowest: bytes 40 01 followed by six
// zeros read as 0x140, which is 320. The cast to unsigned char keeps a byte such as 0xFF from
// being sign-extended over the bits above it. A read past the end throws, through at().
std::uint64_t get_u64(const std::string& object, std::uint64_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8U | static_cast<unsigned char>(object.at(at + i));
  return v;
}

// The reverse of get_u64: the lowest byte goes first. It overwrites eight bytes in place, so the
// object keeps its size.
void put_u64(std::string& object, std::uint64_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) object.at(at + i) = static_cast<char>(v >> (8U * i));
}

// The first row: the root's first entry, "Qetc".
std::uint64_t first_row(const std::string& object) {
  // The field at 32 counts from the start of the tree, not of the file. If it held 80, the first
  // row would stand at byte 64 + 80 = 144.
  return tree_at + get_u64(object, tree_at + 32);
}

const std::string not_a_path =
    "is not a path that a tree may hold (an empty, \".\" or \"..\" element, an absolute path, or "
    "not UTF-8): the file is damaged or was made to mislead";

// Offsets in a tree are relative, to the tree or to the row that holds them, and wrap round as
// unsigned numbers, so a huge value can also lead backwards. In index_before_the_start the field
// becomes -201, and 64 - 201 = -137 lies before the file. In content_before_the_start the row's
// own position cancels out, which leaves -8. Both kinds must be caught, as a plain check against
// the end could miss a sum that wraps.
std::vector<hostile_case> hostile_cases() {
  return {
      {"dot_dot", [](std::string& o) { replace_all(o, "QQ", ".."); }, "d/..", not_a_path},
      {"absolute", [](std::string& o) { replace_all(o, "Qetc", "/etc"); }, "/etc", not_a_path},
      {"empty_element", [](std::string& o) { replace_all(o, "aZZb", "a//b"); }, "d/a//b",
       not_a_path},
      {"not_utf8",
       [](std::string& o) {
         // Split in two because a hex escape takes as many hex digits as follow, and would swallow
         // the b. The bytes 0xFF and 0xFE occur in no UTF-8 text, and the replacement is four
         // bytes long like "aZZb".
         replace_all(o, "aZZb",
                     "a\xff\xfe"
                     "b");
       },
       "d/a\\xff\\xfeb", not_a_path},
      {"entries_past_the_end",
       [](std::string& o) { put_u64(o, tree_at + 32, std::uint64_t{1} << 40U); }, "",
       "its entries lie outside its section"},
      {"index_past_the_end",
       [](std::string& o) { put_u64(o, tree_at + 40, std::uint64_t{1} << 40U); }, "",
       "its index lies outside its section"},
      {"index_before_the_start",
       [](std::string& o) { put_u64(o, tree_at + 40, ~std::uint64_t{0} - 200); }, "",
       "its index lies outside its section"},
      {"more_children_than_entries", [](std::string& o) { put_u64(o, tree_at + 16, 1000); }, ".",
       "lists entries that lie outside the tree's entries"},
      {"content_past_the_end",
       [](std::string& o) { put_u64(o, first_row(o) + 16, std::uint64_t{1} << 40U); }, "Qetc",
       "has a content that lies outside the tree's section"},
      {"content_before_the_start",
       [](std::string& o) { put_u64(o, first_row(o) + 8, std::uint64_t{0} - first_row(o) - 8); },
       "Qetc", "has a content that lies outside the tree's section"},
      {"name_past_the_end",
       [](std::string& o) { put_u64(o, first_row(o), std::uint64_t{1} << 62U); }, ".",
       "holds an entry whose name lies outside the tree's section"},
      {"whole_path_not_its_path", [](std::string& o) { replace_all(o, "d/QQ", "x/QQ"); }, "d/QQ",
       "is not the whole path that the tree lays out for its lookups"},
      {"index_misleads",
       // The key of the slot that leads to the first row, "Qetc".
       [](std::string& o) {
         // Like the entries, the index is found by an offset from the start of the tree.
         const std::uint64_t slots = tree_at + get_u64(o, tree_at + 40);
         // Eight bytes are read, but the field has four: the tree's mark begins at byte 52. The
         // remainder drops those upper bytes. The field holds one less than the number of slots,
         // so 7 stands for 8 slots.
         const std::uint64_t count = get_u64(o, tree_at + 48) % (std::uint64_t{1} << 32U) + 1;
         for (std::uint64_t i = 0; i < count; ++i) {
           // A slot has eight bytes, with the row's number in the upper half and the key in the
           // lower half.
           const std::uint64_t row = get_u64(o, slots + 8 * i) >> 32U;
           // Flips the lowest bit of the key and leaves the row's number alone. The slot still
           // leads to "Qetc", but a lookup of that name no longer matches it, so the entry is
           // listed and yet cannot be found.
           if (row == 1) o.at(slots + 8 * i) = static_cast<char>(o.at(slots + 8 * i) ^ 1);
         }
       },
       "Qetc", "is not where the tree's index leads a lookup of it"},
      {"listed_twice",
       // The second row, d's first entry, made the first again.
       [](std::string& o) {
         // Rows are 32 bytes long and the root's entries are sorted: "Qetc" comes first and "d"
         // right after it, as a capital Q sorts before a small d.
         const std::uint64_t d = first_row(o) + 32;
         // For a directory this field leads from its own row to its first entry. Minus 32 is one
         // row back, which is "Qetc", so the tree would hold that row both in the root and in d.
         put_u64(o, d + 8, std::uint64_t{0} - 32);
       },
       "d/Qetc", "is listed twice"},
  };
}

// Carries no state of its own: a case's data comes from GetParam, and the test lays in a new tree
// for it.
class hostile : public ::testing::TestWithParam<hostile_case> {};

// Lays in a sound tree, damages its bytes as the case says and shows the result to list, ls and
// extract. The file names are chosen for the patches: "QQ" can become "..", "Qetc" can become
// "/etc" and "aZZb" can become "a//b" without a change of length.
TEST_P(hostile, a_tree_that_breaks_the_rules_is_refused_and_nothing_is_written) {
  const hostile_case& c = GetParam();
  const scratch s;
  make_dir(s.path("src"));
  make_dir(s.path("src/d"));
  write_file(s.path("src/Qetc"), "x");
  write_file(s.path("src/d/QQ"), "x");
  write_file(s.path("src/d/aZZb"), "x");
  // Laid in as ".", so that "Qetc" and "d" stand in the root itself. The offsets that the patches
  // work out rely on that.
  lay_in(s, "hostile", ".", s.path("good.o"));
  std::string object = read_file(s.path("good.o"));
  c.patch(object);
  write_file(s.path("hostile.o"), object);

  // The same words must appear in all the messages below, with the path in front only where the
  // case has one.
  const std::string fault = (c.path.empty() ? "" : c.path + ": ") + c.reason;
  const run_result listed = inspect({"list", s.path("hostile.o")});
  EXPECT_EQ(listed.exit_status, 1);
  // list reports the damage on standard output, as part of its answer, and still fails with status
  // 1. The commands that need a tree to read put it on standard error instead.
  EXPECT_EQ(listed.out, s.path("hostile.o") +
                            ": ELF 64-bit little-endian, 0 trees\n"
                            "damaged tree: hostile at offset 64: " +
                            fault + "\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", s.path("hostile.o"), "--to", s.path("out")},
        std::vector<std::string>{"ls", s.path("hostile.o")}}) {
    const run_result refused = inspect(args);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, std::string(command) + s.path("hostile.o") +
                               ": holds no tree that reads whole: hostile is damaged: " + fault +
                               "\n");
  }
  // Naming the damaged tree gives another message than letting the command choose, since here the
  // tree was found and is the one that was asked for.
  const run_result named =
      inspect({"extract", s.path("hostile.o"), "--tree", "hostile", "--to", s.path("out")});
  EXPECT_EQ(named.err, std::string(command) + s.path("hostile.o") +
                           ": tree hostile is damaged: " + fault + "\n");
  // Checked after both attempts to extract, with and without --tree: the faults are found before
  // the target directory is made.
  EXPECT_EQ(what_is_at(s.path("out")), "nothing");
  // Stripped, it is found by its mark only, and read as no tree at all.
  const run_result unnamed =
      inspect({"extract", stripped(s.path("hostile.o")), "--to", s.path("out")});
  EXPECT_EQ(unnamed.err, std::string(command) + s.path("hostile.o.stripped") + ": holds no tree\n");
  EXPECT_EQ(what_is_at(s.path("out")), "nothing");
}

// Makes a separate test of each row in hostile_cases, so one that fails does not hide the others.
INSTANTIATE_TEST_SUITE_P(each, hostile, ::testing::ValuesIn(hostile_cases()), by_name());

// A tree laid in before trees carried their mark: its symbol finds it,
// and without the symbol nothing does.
TEST(inspect, a_tree_without_the_mark_is_found_by_its_symbol_alone) {
  const scratch s;
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  lay_in(s, "data", "data", s.path("marked.o"));
  std::string object = read_file(s.path("marked.o"));
  // The mark fills bytes 52 to 63 of the tree, right behind the four bytes that give the index's
  // size.
  const std::uint64_t mark_at = tree_at + 52;
  // Makes sure that the bytes to be cleared are the mark. If the layout moved, the next step would
  // damage something else and the test would mislead. The length 12 is given because the text
  // holds a NUL, where a plain C string would end after ten bytes.
  ASSERT_EQ(object.substr(mark_at, 12), std::string("\x89"
                                                    "BTREE\r\n\x1a\n\0\x01",
                                                    12));
  // Puts twelve zero bytes in place of twelve, so no offset moves.
  object.replace(mark_at, 12, 12, '\0');
  write_file(s.path("old.o"), object);
  const run_result named = inspect({"extract", s.path("old.o"), "--to", s.path("out")});
  ASSERT_EQ(named.exit_status, 0) << named.err;
  EXPECT_EQ(walked(s.path("out/data")), walked(s.path("src/data")));
  const run_result unnamed = inspect({"list", "--json", stripped(s.path("old.o"))});
  // To find no tree is an answer and not a failure for list: the status is 0, unlike that for a
  // damaged tree.
  ASSERT_EQ(unnamed.exit_status, 0) << unnamed.err;
  EXPECT_EQ(json_value(s, unnamed.out, doc_block("inspect/list.json"), "len(d['trees'])"), "0\n");
}

// Goes through what can stand in the way: a link to a directory, a file, a link that leads
// nowhere, one entry among several, and a target that is no directory. Each time the check must
// look at the name itself and not at what a link leads to.
TEST(inspect, extract_writes_nothing_over_and_never_through_a_link) {
  const scratch s;
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  lay_in(s, "data", "data", s.path("data.o"));
  make_dir(s.path("elsewhere"));
  make_dir(s.path("out"));
  // A link where the tree's directory goes: refused before anything is
  // written, and what it leads to is left as it is.
  make_symlink(s.path("elsewhere"), s.path("out/data"));
  const run_result linked = inspect({"extract", s.path("data.o"), "--to", s.path("out")});
  EXPECT_EQ(linked.exit_status, 1);
  EXPECT_EQ(linked.err, std::string(command) + s.path("out") +
                            "/data: is there already: nothing is written over\n");
  // Had extract followed the link, the tree's files would now be in here.
  EXPECT_EQ(names_in(s.path("elsewhere")), std::vector<std::string>{});
  // A file where the file goes.
  make_dir(s.path("out2"));
  write_file(s.path("out2/text.txt"), "mine");
  const run_result file =
      inspect({"extract", s.path("data.o"), "data/sub/text.txt", "--to", s.path("out2")});
  EXPECT_EQ(file.exit_status, 1);
  EXPECT_EQ(file.err, std::string(command) + s.path("out2") +
                          "/text.txt: is there already: nothing is written over\n");
  EXPECT_EQ(read_file(s.path("out2/text.txt")), "mine");
  // A dangling link where a file goes: nothing is made where it leads.
  make_dir(s.path("out3"));
  make_symlink(s.path("elsewhere/made"), s.path("out3/text.txt"));
  const run_result dangling =
      inspect({"extract", s.path("data.o"), "data/sub/text.txt", "--to", s.path("out3")});
  EXPECT_EQ(dangling.err, std::string(command) + s.path("out3") +
                              "/text.txt: is there already: nothing is written over\n");
  // Opening a dangling link to write would normally create the file that it points to, so an empty
  // directory shows that this did not happen.
  EXPECT_EQ(names_in(s.path("elsewhere")), std::vector<std::string>{});
  // Where the root holds several entries, one there already stops all of
  // them, those before it too.
  lay_in(s, "flat", "data", s.path("flat.o"), {"--prefix", "."});
  make_dir(s.path("out4"));
  write_file(s.path("out4/sub-x"), "mine");
  const run_result several = inspect({"extract", s.path("flat.o"), "--to", s.path("out4")});
  EXPECT_EQ(several.err, std::string(command) + s.path("out4") +
                             "/sub-x: is there already: nothing is written over\n");
  // The entries besides sub-x must be missing, which shows that the targets are looked at before
  // the first of them is written.
  EXPECT_EQ(names_in(s.path("out4")), std::vector<std::string>{"sub-x"});
  // --to a file.
  const run_result to_file =
      inspect({"extract", s.path("data.o"), "--to", s.path("out2/text.txt")});
  EXPECT_EQ(to_file.err, std::string(command) + s.path("out2/text.txt") +
                             ": is a regular file, not a directory\n");
}

// Lays an object that holds a tree, and the command itself, into another tree as plain files. Both
// bring the mark along inside the outer tree's contents, where a search for marks will meet it.
TEST(inspect, a_tree_laid_into_a_tree_is_a_file_of_it_and_the_mark_alone_is_no_tree) {
  const scratch s;
  make_dir(s.path("src"));
  make_data(s.path("src/data"));
  lay_in(s, "inner", "data", s.path("inner.o"));
  make_dir(s.path("src/outer"));
  write_file(s.path("src/outer/inner.o"), read_file(s.path("inner.o")));
  write_file(s.path("src/outer/command"), read_file(BUILTIN_TREE_INSPECT));
  lay_in(s, "outer", "outer", s.path("outer.o"));
  // With symbols the outer tree is found by name. Stripped, the mark is what finds it, and the
  // marks within its contents must then not count as trees of their own.
  for (const std::string& file : {s.path("outer.o"), stripped(s.path("outer.o"))}) {
    const run_result r = inspect({"list", "--json", file});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // One number in the list means one tree, and the 2 stands for its files, inner.o and command.
    // If the inner tree counted too, there would be a second number.
    EXPECT_EQ(
        json_value(s, r.out, doc_block("inspect/list.json"), "[t['files'] for t in d['trees']]"),
        "[2]\n");
  }
  // The command holds the mark, and no tree.
  const run_result own = inspect({"list", "--json", BUILTIN_TREE_INSPECT});
  ASSERT_EQ(own.exit_status, 0) << own.err;
  // Both lists must be empty: a mark with no tree around it is passed over without being reported
  // as a damaged tree.
  EXPECT_EQ(json_value(s, own.out, doc_block("inspect/list.json"), "(d['trees'], d['damaged'])"),
            "([], [])\n");
}

}  // namespace
