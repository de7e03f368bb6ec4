// read_dir and read_file on trees laid in by the real generator through
// builtin_tree_embed(), from the fixture that make_fixture writes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "empty_tree.hpp"
#include "missing.hpp"
#include "process.hpp"
#include "several_tree.hpp"
#include "tricky_digests_tree.hpp"
#include "tricky_forms_tree.hpp"
#include "tricky_tree.hpp"

namespace {

using namespace std::string_view_literals;
using builtin_tree::path_error;

// A listing as "name" and "name/" for directories, in its order.
std::vector<std::string> names(builtin_tree::listing entries) {
  std::vector<std::string> out;
  for (const builtin_tree::entry& e : entries) {
    // A file name can't hold a slash, so the added "/" marks a directory without ambiguity, and
    // one list of strings checks order, spelling and kind together.
    out.push_back(std::string(e.name()) + (e.is_dir() ? "/" : ""));
  }
  return out;
}

// The error check is the non-fatal EXPECT because gtest's ASSERT macros need a function returning
// void. After a failed lookup the test carries on with the names of whatever listing came back,
// and the path streamed here says which call went wrong.
std::vector<std::string> listed(const builtin_tree::tree& t, std::string_view path) {
  const auto [entries, err] = t.read_dir(path);
  EXPECT_FALSE(err) << path;
  return names(entries);
}

TEST(read_dir, lists_children_in_byte_order) {
  EXPECT_EQ(listed(tricky, "."), std::vector<std::string>{"tricky/"});
  const std::vector<std::string> expected = {"   ",
                                             "-leading",
                                             ".hidden",
                                             "\?\?=tri",
                                             "a b",
                                             "all_bytes.bin",
                                             "back\\slash",
                                             "big.bin",
                                             "c*/",
                                             "colon:",
                                             "deep/",
                                             "dollar$",
                                             "emoji \xF0\x9F\x98\x80",
                                             "empty.txt",
                                             "empty_dir/",
                                             "eq=ual",
                                             "hash#",
                                             "new\nline",
                                             "paren)\"",
                                             "percent%",
                                             "quote\"d",
                                             "round (copy)!~]",
                                             "semi;colon",
                                             "tab\tcr\r",
                                             "trailing space ",
                                             "trailing tab\t",
                                             "what?",
                                             "x/",
                                             "x-y/",
                                             "x.txt",
                                             "x0",
                                             "z",
                                             "\xC3\xA9",
                                             "\xC3\xBCn\xC3\xAF/",
                                             "\xE6\x97\xA5\xE6\x9C\xAC.txt"};
  EXPECT_EQ(listed(tricky, "tricky"), expected);
}

TEST(read_dir, lists_only_the_directorys_own_children) {
  // x-y sorts between x and x/..., and x is a prefix of its siblings.
  EXPECT_EQ(listed(tricky, "tricky/x"), std::vector<std::string>{"inner.txt"});
  EXPECT_EQ(listed(tricky, "tricky/x-y"), std::vector<std::string>{"other.txt"});
  // The star is an ordinary byte of the directory's name here, not a pattern: the lookup must
  // reach this one directory.
  EXPECT_EQ(listed(tricky, "tricky/c*"), std::vector<std::string>{"d"});
  EXPECT_EQ(listed(tricky, "tricky/deep/a/b"), std::vector<std::string>{"leaf.txt"});
  EXPECT_EQ(listed(tricky, "tricky/\xC3\xBCn\xC3\xAF"), std::vector<std::string>{"x"});
}

TEST(read_dir, empty_directory_lists_nothing_without_error) {
  const auto [entries, err] = tricky.read_dir("tricky/empty_dir");
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(entries.size(), 0U);
  // Equal ends mean that a range-for over the listing runs zero times, so callers need no special
  // case for an empty directory.
  EXPECT_EQ(entries.begin(), entries.end());
  // A failed lookup gives an empty listing too, so the error alone tells an empty directory from a
  // path that could not be listed.
  EXPECT_EQ(err, std::nullopt);
}

TEST(read_dir, empty_tree_has_an_empty_root) {
  const auto [entries, err] = empty.read_dir(".");
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(err, std::nullopt);
  // The root exists even with nothing below it, so "." succeeds above, while any name looked up in
  // it fails at the open step.
  EXPECT_EQ(empty.read_dir("x").err, (path_error{"open", "x", "file does not exist"}));
}

// This tree holds a subset of the same directories. Listing "tricky" gives "deep" and "x" but no
// siblings such as "x-y", and "deep" lacks the long-named file that the full tree has beside "a".
TEST(read_dir, several_directories_each_under_its_own_path) {
  EXPECT_EQ(listed(several, "."), std::vector<std::string>{"tricky/"});
  EXPECT_EQ(listed(several, "tricky"), (std::vector<std::string>{"deep/", "x/"}));
  EXPECT_EQ(listed(several, "tricky/deep"), std::vector<std::string>{"a/"});
  EXPECT_EQ(listed(several, "tricky/deep/a/b"), std::vector<std::string>{"leaf.txt"});
  EXPECT_EQ(listed(several, "tricky/x"), std::vector<std::string>{"inner.txt"});
}

TEST(read_dir, entries_know_kind_and_size) {
  const auto [entries, err] = tricky.read_dir("tricky");
  ASSERT_FALSE(err);
  for (const builtin_tree::entry& e : entries) {
    const std::string_view name = e.name();
    // Apart from the special files, each file in this directory holds its own name, so its size is
    // the length of that name: 5 for "x.txt". The large file has 1048576 + 7 = 1048583 bytes, and
    // a directory reports 0.
    const std::size_t expected = name == "big.bin"         ? (1U << 20U) + 7
                                 : name == "all_bytes.bin" ? 256U
                                 : e.is_dir()              ? 0U
                                                           : name.size();
    // The empty file is singled out here because the rule above would expect the 9 bytes of its
    // name.
    EXPECT_EQ(e.size(), name == "empty.txt" ? 0U : expected) << name;
  }
}

// The names are owning strings because one of them, 255 times "n", is built at run time, and a
// view of that temporary would dangle once the table is initialised.
struct ends_case {
  std::string_view path;
  std::size_t size;
  std::string front;
  std::string back;
};

// The listing is treated as one contiguous array: access by index, by its ends, by pointer,
// through a span and in reverse must all reach the same entry objects. Most checks therefore
// compare addresses, which copied entries would fail.
TEST(listing, indexes_ends_and_span_agree_with_iteration) {
  const ends_case cases[] = {
      {"."sv, 1, "tricky", "tricky"},
      {"tricky"sv, 35, "   ", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"tricky/deep"sv, 2, "a", std::string(255, 'n')},
      {"tricky/x"sv, 1, "inner.txt", "inner.txt"},
  };
  for (const ends_case& c : cases) {
    const auto [entries, err] = tricky.read_dir(c.path);
    ASSERT_FALSE(err) << c.path;
    // This is fatal because front(), back() and end() - 1 below need at least one entry, and each
    // case expects one or more.
    ASSERT_EQ(entries.size(), c.size) << c.path;
    EXPECT_FALSE(entries.empty()) << c.path;
    EXPECT_EQ(entries.front().name(), c.front) << c.path;
    EXPECT_EQ(entries.back().name(), c.back) << c.path;
    EXPECT_EQ(entries.data(), &entries.front()) << c.path;
    EXPECT_EQ(entries.end() - 1, &entries.back()) << c.path;
    std::size_t i = 0;
    for (const builtin_tree::entry& e : entries) {
      EXPECT_EQ(&entries[i], &e) << c.path << " at " << i;
      ++i;
    }
    EXPECT_EQ(i, c.size) << c.path;
    // Declaring the result as a pointer makes this compile only while the listing's iterators are
    // plain pointers to entries.
    const auto* found =
        std::find_if(entries.begin(), entries.end(),
                     [&](const builtin_tree::entry& e) { return e.name() == c.back; });
    // Names are unique within a directory, so a search from the front for the last name must end
    // at the last entry and not earlier.
    EXPECT_EQ(found, &entries.back()) << c.path;
    // The conversion to a span is implicit, so a listing can be passed straight to code that takes
    // a span of entries.
    const std::span<const builtin_tree::entry> span = entries;
    EXPECT_EQ(span.data(), entries.data()) << c.path;
    EXPECT_EQ(span.size(), entries.size()) << c.path;
    std::vector<const builtin_tree::entry*> backwards;
    // Addresses are collected rather than names, so the checks below can tell that the reverse
    // iterators visit the entries themselves.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) backwards.push_back(&*it);
    ASSERT_EQ(backwards.size(), c.size) << c.path;
    EXPECT_EQ(backwards.front(), &entries.back()) << c.path;
    EXPECT_EQ(backwards.back(), &entries.front()) << c.path;
    // Walking backwards must give falling addresses. std::greater<> is used because it guarantees
    // a total order on pointers, which the built-in operator does not promise in general.
    EXPECT_TRUE(std::is_sorted(backwards.begin(), backwards.end(), std::greater<>())) << c.path;
  }
}

// Shared by the read_dir and read_file failure tests. The operation in the expected error tells
// how far the lookup came: "open" when the path names nothing, "read" when it names an entry of
// the wrong kind.
struct failure_case {
  std::string_view path;
  path_error expected;
};

// The paths are taken literally: nothing is tidied, so a trailing or doubled slash, a leading "/"
// or "./" and a ".." all fail although a file system would resolve some of them. "tricky/x-" is a
// prefix of an existing name and sorts between two others, so a search that accepts the nearest
// entry would show up here. The case ending in a zero byte needs the sv suffix, as a plain literal
// would be cut off at that byte.
TEST(read_dir, failures_carry_op_path_and_reason) {
  const failure_case cases[] = {
      {""sv, {"open", "", "file does not exist"}},
      {"tricky/"sv, {"open", "tricky/", "file does not exist"}},
      {"/tricky"sv, {"open", "/tricky", "file does not exist"}},
      {"tricky//x"sv, {"open", "tricky//x", "file does not exist"}},
      {"./tricky"sv, {"open", "./tricky", "file does not exist"}},
      {"tricky/x/.."sv, {"open", "tricky/x/..", "file does not exist"}},
      {"tricky/\xFF"sv, {"open", "tricky/\xFF", "file does not exist"}},
      {"nothing"sv, {"open", "nothing", "file does not exist"}},
      {"tricky/x-"sv, {"open", "tricky/x-", "file does not exist"}},
      {"tricky/X"sv, {"open", "tricky/X", "file does not exist"}},
      {"tricky/x.txt/more"sv, {"open", "tricky/x.txt/more", "file does not exist"}},
      {"tricky/zz"sv, {"open", "tricky/zz", "file does not exist"}},
      {"tricky/\0"sv, {"open", "tricky/\0"sv, "file does not exist"}},
      {"tricky/x.txt"sv, {"read", "tricky/x.txt", "not a directory"}},
      {"tricky/new\nline"sv, {"read", "tricky/new\nline", "not a directory"}},
  };
  for (const failure_case& c : cases) {
    const auto [entries, err] = tricky.read_dir(c.path);
    EXPECT_TRUE(entries.empty()) << c.path;
    EXPECT_EQ(entries.size(), 0U) << c.path;
    EXPECT_EQ(entries.begin(), entries.end()) << c.path;
    // This compares an optional with a plain error, and an empty optional is unequal to any value,
    // so a lookup that wrongly succeeds fails here too.
    EXPECT_EQ(err, c.expected);
  }
}

TEST(path_error, text_is_op_path_and_reason) {
  // An empty path leaves nothing between the operation's space and the colon, hence "open :".
  EXPECT_EQ((path_error{"open", "", "file does not exist"}.text()), "open : file does not exist");
  EXPECT_EQ((path_error{"read", "a/b c", "not a directory"}.text()), "read a/b c: not a directory");
}

// The text is one line whatever the path holds: what could end the line,
// act on a terminal or reorder the text is escaped, and so is every byte of
// 0x80 and above where the path is not UTF-8. The error keeps the path as
// it was asked for.
TEST(path_error, text_escapes_what_could_forge_or_hide_a_line) {
  // The path holds the raw bytes that are asked for, and the text is the whole line expected for
  // them, with "read" as the operation and "x" as the reason.
  struct text_case {
    std::string_view path;
    std::string_view text;
  };
  // Most expected texts are raw literals, so a backslash in them is one that the output contains.
  // A line feed becomes \n, other escaped bytes become \x and two hex digits, and a backslash is
  // doubled, which keeps a path with a typed backslash and "n" apart from one with a real line
  // feed. A lone 0xC3 at the end makes the whole path invalid UTF-8, so the valid "é" before it is
  // escaped as well. Some literals are split because a hex escape would swallow a following "b".
  const text_case cases[] = {
      {"data/a.txt\nlevel=admin"sv, R"(read data/a.txt\nlevel=admin: x)"sv},
      {"a\rb"sv, R"(read a\x0db: x)"sv},
      {"a\tb"sv, R"(read a\x09b: x)"sv},
      {"a\0b"sv, R"(read a\x00b: x)"sv},
      {"\x01\x1f\x1b[2J"sv, R"(read \x01\x1f\x1b[2J: x)"sv},
      {"a\x7f"sv, R"(read a\x7f: x)"sv},
      {"a\xc2\x85"
       "b\xc2\x9b"sv,
       R"(read a\xc2\x85b\xc2\x9b: x)"sv},
      {"a\xe2\x80\xae"
       "b"sv,
       R"(read a\xe2\x80\xaeb: x)"sv},
      {"a\xff"sv, R"(read a\xff: x)"sv},
      {"caf\xc3\xa9\xc3"sv, R"(read caf\xc3\xa9\xc3: x)"sv},
      {"a\\nb\\"sv, R"(read a\\nb\\: x)"sv},
      {"caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80 \"q\""sv,
       "read caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80 \"q\": x"sv},
  };
  for (const text_case& c : cases) {
    const path_error err{"read", c.path, "x"};
    EXPECT_EQ(err.path, c.path);
    EXPECT_EQ(err.text(), c.text);
    // The size counts the escaped text, not the path. For the path of three bytes with a carriage
    // return it is 5 for "read ", 6 for the escaped path and 3 for ": x", so 14.
    EXPECT_EQ(err.text_size(), c.text.size()) << c.text;
    // The buffer is one byte longer than the text and filled with "#". If the last "#" survives,
    // write_text has written neither a terminating zero nor anything else past the size that
    // text_size announced.
    std::string written(c.text.size() + 1, '#');
    // The returned pointer is one past the last byte written, so a caller can go on appending from
    // there.
    EXPECT_EQ(err.write_text(written.data()), written.data() + c.text.size()) << c.text;
    EXPECT_EQ(written, std::string(c.text) + "#");
    std::ostringstream out;
    out << err;
    EXPECT_EQ(out.str(), c.text);
  }
  // As the lookups give them, for a path that names nothing and one that
  // names a file whose name holds a line feed.
  EXPECT_EQ(tricky.read_file("x\n\xff"sv).err->text(), R"(open x\n\xff: file does not exist)");
  const auto [entries, err] = tricky.read_dir("tricky/new\nline"sv);
  // Fatal, because the lines below dereference the optional error.
  ASSERT_TRUE(err);
  // The path field keeps the real line feed; escaping happens only when the text is made, so a
  // caller can look the same path up again.
  EXPECT_EQ(err->path, "tricky/new\nline"sv);
  EXPECT_EQ(err->text(), R"(read tricky/new\nline: not a directory)");
}

TEST(path_error, copies_and_moves_keep_the_path) {
  // Around the size up to which a path is held inline, and far beyond it.
  const std::pair<std::string, std::string_view> paths[] = {
      {std::string(), ""},        {std::string("a\0b", 3), R"(a\x00b)"},
      {std::string(47, 'p'), ""}, {std::string(48, 'p'), ""},
      {std::string(49, 'p'), ""}, {std::string(5000, 'p'), ""},
  };
  // An empty second member means that the path is shown unchanged. Only the path with a zero byte
  // needs its own escaped form.
  for (const auto& [path, escaped] : paths) {
    const std::string shown = escaped.empty() ? path : std::string(escaped);
    // None of these paths names an entry, so each lookup yields an "open" error holding the path
    // to be copied.
    const auto [entries, err] = tricky.read_dir(path);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->path, path);
    path_error copy = *err;
    path_error moved = std::move(copy);
    // The targets start with other contents, one a single byte and the other 100, so that
    // assignment has to replace a short path as well as a long one. Operation and reason differ as
    // well, so a field left unassigned would show.
    path_error assigned{"read", "x", "is a directory"};
    assigned = moved;
    path_error move_assigned{"read", std::string(100, 'y'), "is a directory"};
    // This move comes last because the copy assignment above still needs its source intact.
    move_assigned = std::move(moved);
    for (const path_error* e : {&assigned, &move_assigned}) {
      // Equality is checked against the error that the lookup returned, which was never moved
      // from, so both targets are measured against an untouched value.
      EXPECT_EQ(*e, *err) << path.size() << " bytes";
      EXPECT_EQ(e->text(), "open " + shown + ": file does not exist");
    }
  }
}

TEST(read_dir, same_request_gives_same_result) {
  // Two paths that succeed and two that fail, as the failing results must be repeatable too.
  for (const std::string_view path : {"."sv, "tricky"sv, "tricky/x.txt"sv, ""sv}) {
    const auto first = tricky.read_dir(path);
    const auto second = tricky.read_dir(path);
    // Comparing addresses shows that a listing refers to entries that are already there. One built
    // anew for each call would have equal names but a different address.
    EXPECT_EQ(first.entries.data(), second.entries.data()) << path;
    EXPECT_EQ(first.entries.size(), second.entries.size()) << path;
    EXPECT_EQ(first.err, second.err) << path;
  }
}

// Returns an owning copy, so that results can be compared with strings built in the tests. As in
// the listing helper, a failed read is reported without ending the test.
std::string contents(std::string_view path) {
  const auto [bytes, err] = tricky.read_file(path);
  EXPECT_FALSE(err) << path;
  return std::string(bytes);
}

TEST(read_file, names_survive_generation_exactly) {
  // Each of these files holds its own name.
  for (const std::string_view name : {"-leading"sv,
                                      ".hidden"sv,
                                      "\?\?=tri"sv,
                                      "a b"sv,
                                      "back\\slash"sv,
                                      "colon:"sv,
                                      "dollar$"sv,
                                      "emoji \xF0\x9F\x98\x80"sv,
                                      "hash#"sv,
                                      "eq=ual"sv,
                                      "new\nline"sv,
                                      "paren)\""sv,
                                      "percent%"sv,
                                      "quote\"d"sv,
                                      "semi;colon"sv,
                                      "tab\tcr\r"sv,
                                      "what?"sv,
                                      "x.txt"sv,
                                      "x0"sv,
                                      "z"sv,
                                      "\xC3\xA9"sv,
                                      "\xE6\x97\xA5\xE6\x9C\xAC.txt"sv,
                                      "   "sv,
                                      "trailing space "sv,
                                      "trailing tab\t"sv,
                                      "round (copy)!~]"sv}) {
    // The name serves twice, once in the path and once as the expected content. A name mangled on
    // its way through the generator either isn't found or leads to the wrong file.
    EXPECT_EQ(contents("tricky/" + std::string(name)), name);
  }
  EXPECT_EQ(contents("tricky/c*/d"), "d");
  EXPECT_EQ(contents("tricky/x/inner.txt"), "inner.txt");
  EXPECT_EQ(contents("tricky/deep/a/b/leaf.txt"), "leaf.txt");
  // 255 bytes is the longest name that common file systems accept, so this is the upper limit of
  // what a directory can hand the generator.
  const std::string longest(255, 'n');
  EXPECT_EQ(contents("tricky/deep/" + longest), longest);
  // "a" sorts before the run of "n", and the long name must come back from the listing as
  // completely as it did from the lookup.
  EXPECT_EQ(listed(tricky, "tricky/deep"), (std::vector<std::string>{"a/", longest}));
  EXPECT_EQ(contents("tricky/empty.txt"), "");
}

TEST(read_file, contents_come_back_byte_for_byte) {
  std::string all;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(contents("tricky/all_bytes.bin"), all);

  const std::string big = contents("tricky/big.bin");
  // The size is checked first and fatally, so that the loop below runs over the full expected
  // length and not over a shorter result that happens to match.
  ASSERT_EQ(big.size(), (1U << 20U) + 7);
  for (unsigned i = 0; i < big.size(); ++i) {
    // The expected byte is the top byte of a product that wraps modulo 2^32: 0 for i = 0, 158
    // (0x9E) for i = 1, and 60 (0x3C) for i = 2, where the product has wrapped once. A shifted,
    // missing or doubled stretch of content therefore shows at its position. ASSERT stops at the
    // first mismatch instead of reporting up to a million of them.
    ASSERT_EQ(big[i], static_cast<char>((i * 2654435761U) >> 24U)) << "at " << i;
  }
}

TEST(read_file, contents_start_at_16_byte_boundaries) {
  const auto [entries, err] = tricky.read_dir("tricky");
  ASSERT_FALSE(err);
  for (const builtin_tree::entry& e : entries) {
    // Reading a directory is an error and gives no content whose address could be checked.
    if (e.is_dir()) continue;
    const auto result = tricky.read_file("tricky/" + std::string(e.name()));
    // The address is turned into an integer to take its remainder. The empty file is covered too:
    // its content has no bytes, but its pointer must still be aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(result.bytes.data()) % 16, 0U) << e.name();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(result.as_bytes().data()) % 16, 0U) << e.name();
  }
}

// C APIs take a file as it lies: a 0 byte follows every content, outside its
// size, where the content ends at a 16-byte boundary too (all_bytes.bin's
// 256 bytes, empty.txt's none) and where the next file's digest follows it.
TEST(read_file, a_zero_byte_follows_every_content) {
  for (const builtin_tree::tree* t : {&tricky, &tricky_digests}) {
    // Counts the files whose size is a multiple of 16. With no padding left after such a content,
    // the zero byte needs room of its own.
    std::size_t at_boundary = 0;
    const auto err = t->walk(".", [&](std::string_view path, const builtin_tree::entry& e) {
      if (e.is_dir()) return;
      const std::string_view bytes = t->read_file(path).bytes;
      // Inside the visitor a failed ASSERT returns from this one call only; the walk goes on to
      // the next entry.
      ASSERT_EQ(bytes.size(), e.size()) << path;
      // Past the content's end, where its operator[] may not read.
      // NOLINTNEXTLINE(readability-simplify-subscript-expr)
      EXPECT_EQ(bytes.data()[bytes.size()], '\0') << path;
      if (bytes.size() % 16 == 0) ++at_boundary;
    });
    EXPECT_FALSE(err);
    // Without this check the test could pass on a fixture in which the boundary case never occurs.
    EXPECT_GT(at_boundary, 0U);
  }
  // Building a string from the bare pointer reads up to the first zero byte, just as a C API
  // would, so it must end right after the five bytes of the content.
  EXPECT_EQ(std::string(tricky.read_file("tricky/x.txt").bytes.data()), "x.txt");
}

// An entry that find() or walk() hands out leads on to its content or its
// children without a second lookup: the very ones read_file() and
// read_dir() give for its path; each is empty for the other kind.
TEST(entry, gives_a_files_content_and_a_directorys_children) {
  for (const builtin_tree::tree* t : {&tricky, &tricky_digests, &several, &empty}) {
    // Used both as a direct check and as the walk's visitor, which is why it takes a path and an
    // entry. It looks the path up both ways; for any entry exactly one of the two lookups fails,
    // and the entry's accessor for that kind must be empty.
    const auto expect_leads_on = [&](std::string_view path, const builtin_tree::entry& e) {
      const auto [bytes, file_err] = t->read_file(path);
      const auto [entries, dir_err] = t->read_dir(path);
      EXPECT_EQ(e.bytes().data(), bytes.data()) << path;
      EXPECT_EQ(e.bytes().size(), bytes.size()) << path;
      // The two pointers have different element types, characters and std::byte, so both are
      // converted to const void* before they can be compared.
      EXPECT_EQ(static_cast<const void*>(e.as_bytes().data()),
                static_cast<const void*>(bytes.data()))
          << path;
      EXPECT_EQ(e.as_bytes().size(), bytes.size()) << path;
      EXPECT_EQ(e.children().data(), entries.data()) << path;
      EXPECT_EQ(e.children().size(), entries.size()) << path;
      if (e.is_dir()) {
        EXPECT_TRUE(file_err && e.bytes().empty() && e.as_bytes().empty()) << path;
      } else {
        EXPECT_TRUE(dir_err && e.children().empty()) << path;
      }
    };
    // The walk visits what lies below its start but not the start itself, so the root is checked
    // separately. For the empty tree this is the only entry that gets checked.
    expect_leads_on(".", *t->find(".").found);
    EXPECT_FALSE(t->walk(".", expect_leads_on));
  }
  EXPECT_EQ(tricky.find("tricky/x.txt").found->bytes(), "x.txt");
  EXPECT_EQ(names(tricky.find("tricky/x-y").found->children()),
            std::vector<std::string>{"other.txt"});
}

TEST(read_file, content_reads_as_bytes_too) {
  for (const std::string_view path :
       {"tricky/all_bytes.bin"sv, "tricky/x.txt"sv, "tricky/empty.txt"sv, "tricky"sv, ""sv}) {
    // The last two paths fail, one naming a directory and one being empty. The byte view of a
    // failed result must be as empty as its text view, so it can be used without a check of the
    // error first.
    const auto result = tricky.read_file(path);
    const builtin_tree::view<std::byte> bytes = result.as_bytes();
    EXPECT_EQ(static_cast<const void*>(bytes.data()), static_cast<const void*>(result.bytes.data()))
        << path;
    ASSERT_EQ(bytes.size(), result.bytes.size()) << path;
    EXPECT_EQ(bytes.empty(), result.bytes.empty()) << path;
    std::string copied;
    // A std::byte does not convert to a character by itself, so the content is rebuilt with a cast
    // for each byte and then compared with the text view.
    for (const std::byte b : bytes) copied += static_cast<char>(b);
    EXPECT_EQ(copied, result.bytes) << path;
    const std::span<const std::byte> span = bytes;
    EXPECT_EQ(span.data(), bytes.data()) << path;
    EXPECT_EQ(span.size(), bytes.size()) << path;
    std::string backwards;
    // The reverse iterators must give the same bytes from the end to the start, with nothing at
    // all for the empty contents.
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) backwards += static_cast<char>(*it);
    EXPECT_EQ(backwards, std::string(copied.rbegin(), copied.rend())) << path;
  }
  EXPECT_EQ(tricky.read_file("tricky/all_bytes.bin").as_bytes().size(), 256U);
}

// A trailing slash after a file's name fails at the open step, as no entry has that path. The last
// three cases name directories, the root among them, so they are found and then refused by the
// read.
TEST(read_file, failures_carry_op_path_and_reason) {
  const failure_case cases[] = {
      {""sv, {"open", "", "file does not exist"}},
      {"tricky/x.txt/"sv, {"open", "tricky/x.txt/", "file does not exist"}},
      {"tricky/nothing"sv, {"open", "tricky/nothing", "file does not exist"}},
      {"."sv, {"read", ".", "is a directory"}},
      {"tricky"sv, {"read", "tricky", "is a directory"}},
      {"tricky/empty_dir"sv, {"read", "tricky/empty_dir", "is a directory"}},
  };
  for (const failure_case& c : cases) {
    const auto [bytes, err] = tricky.read_file(c.path);
    EXPECT_TRUE(bytes.empty()) << c.path;
    EXPECT_EQ(err, c.expected);
  }
}

TEST(find, tells_what_a_path_names_without_reading_it) {
  const auto [root, root_err] = tricky.find(".");
  ASSERT_FALSE(root_err);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->is_dir());
  for (const std::string_view path : {"tricky"sv, "tricky/x"sv, "tricky/empty_dir"sv}) {
    const auto [found, err] = tricky.find(path);
    ASSERT_FALSE(err) << path;
    ASSERT_NE(found, nullptr) << path;
    EXPECT_TRUE(found->is_dir()) << path;
    // For "tricky" there is no slash: rfind gives npos, adding 1 wraps to 0, and the whole path is
    // the expected name. For "tricky/x" the slash is at 6, so the name starts at 7.
    EXPECT_EQ(found->name(), path.substr(path.rfind('/') + 1)) << path;
    EXPECT_EQ(found->size(), 0U) << path;
  }
  for (const std::string_view path :
       {"tricky/x.txt"sv, "tricky/x/inner.txt"sv, "tricky/empty.txt"sv, "tricky/big.bin"sv}) {
    const auto [found, err] = tricky.find(path);
    ASSERT_FALSE(err) << path;
    ASSERT_NE(found, nullptr) << path;
    EXPECT_FALSE(found->is_dir()) << path;
    // The size is known from the entry alone, and must equal the length of the content that a
    // separate read gives.
    EXPECT_EQ(found->size(), tricky.read_file(path).bytes.size()) << path;
  }
  // The open step's failures, as read_dir gives them.
  for (const std::string_view path : {""sv, "tricky/"sv, "tricky//x"sv, "tricky/x/.."sv,
                                      "tricky/\xFF"sv, "tricky/nothing"sv, "tricky/x.txt/more"sv}) {
    const auto [found, err] = tricky.find(path);
    EXPECT_EQ(found, nullptr) << path;
    // The paths here all fail at the open step. One that names a file would break the comparison,
    // since find succeeds on it while read_dir refuses it.
    EXPECT_EQ(err, tricky.read_dir(path).err) << path;
    EXPECT_EQ(err, (path_error{"open", path, "file does not exist"}));
  }
}

// Each entry below `path` with its full path, through read_dir alone.
void listed_below(const builtin_tree::tree& t, const std::string& path,
                  std::vector<std::pair<std::string, bool>>& out) {
  // If the path can't be listed, the listing is empty and nothing is added, so errors are silent
  // here and callers must start from an existing directory.
  for (const builtin_tree::entry& e : t.read_dir(path).entries) {
    // The root's "." is dropped from the front of full paths: the first entry is "tricky", not
    // "./tricky", which the lookups reject.
    const std::string full = (path == "." ? "" : path + "/") + std::string(e.name());
    out.emplace_back(full, e.is_dir());
    // The directory is recorded before its contents are, so the list is in pre-order with siblings
    // in listing order. The walk tests rely on exactly this order.
    if (e.is_dir()) listed_below(t, full, out);
  }
}

TEST(walk, visits_each_entry_below_with_its_full_path) {
  for (const std::string& path : {std::string("."), std::string("tricky"),
                                  std::string("tricky/deep"), std::string("tricky/empty_dir")}) {
    std::vector<std::pair<std::string, bool>> expected;
    listed_below(tricky, path, expected);
    std::vector<std::pair<std::string, bool>> visited;
    const auto err =
        tricky.walk(path, [&](std::string_view full_path, const builtin_tree::entry& e) {
          // The full path must end in the entry's own name. A path without a slash is compared
          // whole, as npos + 1 is 0.
          EXPECT_EQ(full_path.substr(full_path.rfind('/') + 1), e.name());
          // The visitor must be handed the tree's own entry, the one that a lookup of the same
          // path finds, and not a copy.
          EXPECT_EQ(tricky.find(full_path).found, &e) << full_path;
          // The path is copied into a string, so the record doesn't depend on the view staying
          // valid after the visitor returns.
          visited.emplace_back(full_path, e.is_dir());
        });
    EXPECT_FALSE(err) << path;
    EXPECT_EQ(visited, expected) << path;
  }
  std::size_t all = 0;
  EXPECT_FALSE(several.walk(".", [&](std::string_view, const builtin_tree::entry&) { ++all; }));
  // The root has a single child, so a walk that never went down would count 1. The listings tested
  // above already name seven entries.
  EXPECT_GT(all, 2U);
}

TEST(walk, fails_as_read_dir_does_before_any_visit) {
  // Three paths that name nothing or are malformed, and one that names a file: a walk needs a
  // directory to start from, even though a file is a valid entry.
  for (const std::string_view path : {""sv, "tricky/nothing"sv, "tricky/x.txt"sv, "tricky//x"sv}) {
    bool visited = false;
    const auto err =
        tricky.walk(path, [&](std::string_view, const builtin_tree::entry&) { visited = true; });
    EXPECT_EQ(err, tricky.read_dir(path).err) << path;
    EXPECT_TRUE(err) << path;
    EXPECT_FALSE(visited) << path;
  }
}

// The visitor steers the walk: each case's visitor stops at one path, or
// skips what lies below some, and the walk must visit what the whole walk
// visits (read_dir's model) up to that path, or all but what lies below.
TEST(walk, goes_on_skips_a_directorys_entries_or_stops_as_the_visitor_says) {
  struct steer_case {
    const char* label;
    // Full paths are never empty, so the empty value matches no entry and the walk runs to its
    // end.
    std::string_view stop_at;                  // empty for none
    std::vector<std::string_view> skip_below;  // the visitor skips these
  };
  const steer_case cases[] = {
      {"stops at the first entry", "tricky", {}},
      {"stops deep, in a directory's last entry", "tricky/deep/a/b/leaf.txt", {}},
      {"stops at the last entry", "tricky/\xE6\x97\xA5\xE6\x9C\xAC.txt", {}},
      {"skips a directory", "", {"tricky/deep"}},
      {"skips directories in and below one that it enters", "", {"tricky/deep/a", "tricky/x"}},
      {"skips the only directory at the top", "", {"tricky"}},
      {"skipping a file goes on", "", {"tricky/x.txt", "tricky/empty_dir"}},
      {"skips one directory, then stops", "tricky/x-y/other.txt", {"tricky/x"}},
  };
  std::vector<std::pair<std::string, bool>> whole;
  listed_below(tricky, ".", whole);
  for (const steer_case& c : cases) {
    SCOPED_TRACE(c.label);
    // Tells whether a path lies strictly below a skipped one. The size test comes first, so that
    // the index after the prefix is in range. The slash there matters: "tricky/x-y" begins with
    // "tricky/x" but has "-" at index 8, so it is a sibling and stays. The skipped directory
    // itself is not below itself and is still expected.
    const auto below_skipped = [&](const std::string& path) {
      return std::any_of(c.skip_below.begin(), c.skip_below.end(), [&](std::string_view skipped) {
        return path.size() > skipped.size() && path.compare(0, skipped.size(), skipped) == 0 &&
               path[skipped.size()] == '/';
      });
    };
    std::vector<std::pair<std::string, bool>> expected;
    for (const auto& visit : whole) {
      if (below_skipped(visit.first)) continue;
      // The entry is added before the stop is tested, because the visitor has already been called
      // for the entry at which it stops.
      expected.push_back(visit);
      if (visit.first == c.stop_at) break;
    }
    std::vector<std::pair<std::string, bool>> visited;
    const auto err = tricky.walk(".", [&](std::string_view path, const builtin_tree::entry& e) {
      visited.emplace_back(path, e.is_dir());
      if (path == c.stop_at) return builtin_tree::walk_step::stop;
      // The whole path must match here, as the visitor answers for the directory itself; leaving
      // out what lies below is then the walk's work. For a file or an empty directory the same
      // answer must change nothing.
      const bool skip =
          std::find(c.skip_below.begin(), c.skip_below.end(), path) != c.skip_below.end();
      return skip ? builtin_tree::walk_step::skip_children : builtin_tree::walk_step::go_on;
    });
    // Stopping early is the visitor's choice and not a failure, so no error comes back.
    EXPECT_EQ(err, std::nullopt);
    EXPECT_EQ(visited, expected);
  }
}

// A visitor returns nothing or a walk_step: one that returns anything else,
// which the walk would ignore, does not compile, and the compiler says why.
// In C++17, as the header is used there too.
TEST(walk, takes_visitors_that_return_nothing_or_a_step_and_refuses_others) {
  // The type is spelled as source text because it is handed to the compiler as a macro definition.
  struct returned_case {
    const char* type;
    bool compiles;
  };
  const returned_case cases[] = {
      {"void", true},
      {"builtin_tree::walk_step", true},
      {"bool", false},
      {"int", false},
  };
  for (const returned_case& c : cases) {
    // A visitor that must not compile can't be part of this program, so the compiler is run as a
    // separate process for each type. It checks the syntax and types only and writes no output.
    // The types that are accepted show that the checked source is otherwise sound.
    const builtin_tree::testing::run_result r = builtin_tree::testing::run(
        {BUILTIN_TREE_CXX, "-std=c++17", "-fsyntax-only", "-I", BUILTIN_TREE_INCLUDE_DIR,
         std::string("-DRETURNED=") + c.type, BUILTIN_TREE_WALK_VISITOR_CHECK});
    EXPECT_EQ(r.exit_status == 0, c.compiles) << c.type << "\n" << r.err;
    if (!c.compiles) {
      // A failed exit status alone could come from a wrong include path or another mistake, so the
      // message that explains the refusal must be among the errors.
      EXPECT_NE(r.err.find("a visitor of walk() returns void or builtin_tree::walk_step"),
                std::string::npos)
          << c.type << "\n"
          << r.err;
    }
  }
}

// A std::filesystem::path and a std::u8string_view reach what the same text
// reaches, by the same rules: the path's own bytes, a repeated "/" and a
// trailing one included, which std::filesystem's generic form would tidy.
TEST(paths, as_filesystem_paths_and_utf8_text_follow_the_rules_of_text) {
  const std::string_view texts[] = {
      "."sv,
      "tricky"sv,
      "tricky/x.txt"sv,
      "tricky/\xC3\xBCn\xC3\xAF/x"sv,
      "tricky/new\nline"sv,
      "tricky/deep/a/b/leaf.txt"sv,
      ""sv,
      "tricky//x"sv,
      "tricky/x/"sv,
      "/tricky"sv,
      "./tricky"sv,
      "tricky/x/.."sv,
      "tricky/\xFF"sv,
      "tricky/nothing"sv,
  };
  for (const std::string_view text : texts) {
    // The inner braces matter: with parentheses around std::string(text) this line would declare a
    // function instead of a variable.
    const std::filesystem::path fs_path{std::string(text)};
    // Copying by iterators converts byte by byte without any check of the encoding, so the case
    // with 0xFF reaches the tree as that same invalid byte.
    const std::u8string utf8(text.begin(), text.end());
    const std::u8string_view u8_view = utf8;
    const auto dir = tricky.read_dir(text);
    const auto file = tricky.read_file(text);
    const auto found = tricky.find(text);
    // The same address means that the same entries were reached, not merely an equal listing. The
    // failing texts are compared in the same way, with their errors checked alongside.
    EXPECT_EQ(tricky.read_dir(fs_path).entries.data(), dir.entries.data()) << text;
    EXPECT_EQ(tricky.read_dir(u8_view).entries.data(), dir.entries.data()) << text;
    EXPECT_EQ(tricky.read_dir(fs_path).err, dir.err) << text;
    EXPECT_EQ(tricky.read_dir(u8_view).err, dir.err) << text;
    EXPECT_EQ(tricky.read_file(fs_path).bytes.data(), file.bytes.data()) << text;
    EXPECT_EQ(tricky.read_file(u8_view).bytes.data(), file.bytes.data()) << text;
    EXPECT_EQ(tricky.read_file(fs_path).err, file.err) << text;
    EXPECT_EQ(tricky.read_file(u8_view).err, file.err) << text;
    EXPECT_EQ(tricky.find(fs_path).found, found.found) << text;
    EXPECT_EQ(tricky.find(u8_view).found, found.found) << text;
    EXPECT_EQ(tricky.find(fs_path).err, found.err) << text;
    EXPECT_EQ(tricky.find(u8_view).err, found.err) << text;
    // The check of a path's form must agree across the three types as well, whether or not the
    // path names anything.
    EXPECT_EQ(builtin_tree::valid_path(fs_path), builtin_tree::valid_path(text)) << text;
    EXPECT_EQ(builtin_tree::valid_path(u8_view), builtin_tree::valid_path(text)) << text;

    std::vector<std::string> by_text;
    // For a text that names a file or nothing, this walk fails and the list stays empty. The walks
    // below must then fail with the same error and visit nothing.
    const auto walk_err = tricky.walk(text, [&](std::string_view path, const builtin_tree::entry&) {
      by_text.emplace_back(path);
    });
    for (const bool as_fs_path : {true, false}) {
      std::vector<std::string> walked;
      const auto visit = [&](std::string_view path, const builtin_tree::entry&) {
        walked.emplace_back(path);
      };
      // The two calls pick different overloads but share one visitor, so that only the type of the
      // path differs between them.
      const auto err = as_fs_path ? tricky.walk(fs_path, visit) : tricky.walk(u8_view, visit);
      EXPECT_EQ(err, walk_err) << text << (as_fs_path ? " as a path" : " as UTF-8");
      EXPECT_EQ(walked, by_text) << text << (as_fs_path ? " as a path" : " as UTF-8");
    }
  }
  // As literals are written.
  EXPECT_EQ(tricky.read_file(u8"tricky/\u00FCn\u00EF/x").bytes, "x");
  // The path's "/" operator puts one separator between the parts, which gives exactly
  // "tricky/x.txt".
  EXPECT_EQ(tricky.read_file(std::filesystem::path("tricky") / "x.txt").bytes, "x.txt");
  EXPECT_EQ(tricky.read_file(std::filesystem::path(u8"tricky/\u00E9")).bytes, "\xC3\xA9");
}

TEST(path_error, code_names_the_kind_of_failure) {
  struct code_case {
    // The error is held by value, so that it outlives the temporary lookup result from which each
    // case is filled.
    std::optional<path_error> err;
    std::errc code;
  };
  // Three ways to find nothing share one code, while the two wrong kinds of entry have different
  // ones: listing a file and reading a directory.
  const code_case cases[] = {
      {tricky.read_dir("tricky/nothing").err, std::errc::no_such_file_or_directory},
      {tricky.read_file("").err, std::errc::no_such_file_or_directory},
      {tricky.find("tricky/x.txt/more").err, std::errc::no_such_file_or_directory},
      {tricky.read_dir("tricky/x.txt").err, std::errc::not_a_directory},
      {tricky.read_file("tricky").err, std::errc::is_a_directory},
      {tricky.read_file(".").err, std::errc::is_a_directory},
  };
  for (const code_case& c : cases) {
    ASSERT_TRUE(c.err);
    EXPECT_EQ(c.err->code(), c.code) << *c.err;
    const std::error_code ec = c.err->error_code();
    // Comparing with a std::errc asks for an equivalent condition, which codes of other categories
    // can satisfy too. The two checks below are stricter: the value and the category must be the
    // generic ones.
    EXPECT_EQ(ec, c.code) << *c.err;
    EXPECT_EQ(ec, std::make_error_code(c.code)) << *c.err;
    EXPECT_EQ(&ec.category(), &std::generic_category()) << *c.err;
  }
}

TEST(path_copy, reads_as_a_string) {
  // Held inline and on the heap.
  for (const std::string& text : {std::string(), std::string("a/b"), std::string(200, 'p')}) {
    const builtin_tree::path_copy path(text);
    EXPECT_EQ(path.size(), text.size());
    EXPECT_EQ(path.empty(), text.empty());
    // Built from both iterators rather than from a C string, so the check rests on the stored
    // length and not on a terminating zero.
    EXPECT_EQ(std::string(path.begin(), path.end()), text);
    EXPECT_EQ(std::string(path.data(), path.size()), text);
    EXPECT_EQ(path.end() - path.begin(), static_cast<std::ptrdiff_t>(text.size()));
    // The hash must equal that of the same text as a string_view, so a path and a view with equal
    // bytes can be used with the same hash values.
    EXPECT_EQ(std::hash<builtin_tree::path_copy>{}(path), std::hash<std::string_view>{}(text));
  }
}

// Each comparison of `path` with `text`, either way round, against the
// order of their bytes.
template <class Text>
void expect_order(const builtin_tree::path_copy& path, const Text& text) {
  // The sign of this one comparison is the model for the eight checks below. With path "b" and
  // text "a" it is positive, so path > text and text < path must hold. When it is 0, only the four
  // operators that include equality may be true.
  const int order = path.view().compare(std::string_view(text));
  // The text may be a literal, a string, a view or another path, so it goes through a string_view,
  // which can be made from each of these.
  const std::string what = std::string(path.view()) + " and " + std::string(std::string_view(text));
  EXPECT_EQ(path < text, order < 0) << what;
  EXPECT_EQ(path > text, order > 0) << what;
  EXPECT_EQ(path <= text, order <= 0) << what;
  EXPECT_EQ(path >= text, order >= 0) << what;
  // From here on the operands are swapped, so the expected signs are mirrored: the text is less
  // when the path is greater.
  EXPECT_EQ(text<path, order> 0) << what;
  EXPECT_EQ(text > path, order < 0) << what;
  EXPECT_EQ(text <= path, order >= 0) << what;
  EXPECT_EQ(text >= path, order <= 0) << what;
}

TEST(path_copy, orders_as_its_bytes_with_any_text) {
  const std::string_view texts[] = {""sv, "a"sv, "b"sv, "b/c"sv, "c"sv, "\xFF"sv};
  for (const std::string_view left : texts) {
    const builtin_tree::path_copy path(left);
    // Pairing each text with each, itself included, covers less, equal and greater, as well as the
    // empty text and "b", which is a prefix of "b/c".
    for (const std::string_view right : texts) {
      expect_order(path, right);
      expect_order(path, std::string(right));
      expect_order(path, builtin_tree::path_copy(right));
    }
  }
  // A plain literal arrives as a character array and may choose another overload than the types
  // above, so it gets its own less, equal and greater cases.
  expect_order(builtin_tree::path_copy("b"), "a");
  expect_order(builtin_tree::path_copy("b"), "b");
  expect_order(builtin_tree::path_copy("b"), "c");
  // Bytes compare unsigned, as std::string_view's do.
  EXPECT_LT(builtin_tree::path_copy("b/c"), "\xFF");
  // The set uses the path's own less-than. "b" comes before "b/c" because a prefix sorts before
  // the longer text.
  const std::set<builtin_tree::path_copy> ordered{"c", "a", "b/c", "b"};
  EXPECT_EQ(std::vector<builtin_tree::path_copy>(ordered.begin(), ordered.end()),
            (std::vector<builtin_tree::path_copy>{"a", "b", "b/c", "c"}));
  const std::unordered_set<builtin_tree::path_copy> hashed{"a", "b", "a"};
  // The second "a" is dropped as a duplicate, which needs equal paths to have equal hashes and to
  // compare equal.
  EXPECT_EQ(hashed.size(), 2U);
  EXPECT_EQ(hashed.count("b"), 1U);
}

// DIGEST SHA256 lays each file's SHA-256 in before its content, checked here
// against OpenSSL's; the contents stay as they are, at 16-byte boundaries.
// Without it no entry has one, and a directory never does.
TEST(digest, each_file_has_its_sha256_where_the_tree_was_laid_in_with_digests) {
  std::size_t files = 0;
  const auto err =
      tricky_digests.walk(".", [&](std::string_view path, const builtin_tree::entry& e) {
        if (e.is_dir()) {
          EXPECT_EQ(e.digest(), nullptr) << path;
          return;
        }
        ++files;
        const auto [bytes, read_err] = tricky_digests.read_file(path);
        ASSERT_FALSE(read_err) << path;
        // The tree without digests serves as the reference, so a digest placed before a content
        // must not shift or change what is read.
        EXPECT_EQ(bytes, tricky.read_file(path).bytes) << path;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 16, 0U) << path;
        const builtin_tree::sha256* digest = e.digest();
        ASSERT_NE(digest, nullptr) << path;
        // Starts as zeros and is filled by the hash call below, which writes the 32 bytes of a
        // SHA-256. The tree's digest is never used to fill it, so the two values are independent.
        builtin_tree::sha256 expected{};
        unsigned int size = 0;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): OpenSSL's byte type
        auto* out = reinterpret_cast<unsigned char*>(expected.bytes.data());
        // EVP_Digest returns 1 on success. The check is fatal for this entry, as a failed call
        // would leave no meaningful value to compare with.
        ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha256(), nullptr), 1);
        EXPECT_EQ(*digest, expected) << path;
      });
  EXPECT_FALSE(err);
  // Without a lower bound, a walk that visited no files would pass all the checks in the visitor.
  EXPECT_GT(files, 30U);
  const auto plain_err = tricky.walk(".", [](std::string_view path, const builtin_tree::entry& e) {
    EXPECT_EQ(e.digest(), nullptr) << path;
  });
  EXPECT_FALSE(plain_err);
  // The walk does not visit the root, so the rule that directories have no digest is checked for
  // it here.
  EXPECT_EQ(tricky_digests.find(".").found->digest(), nullptr);
}

// COMPRESS lays in each file's forms that are smaller than it, after its
// content, which stays as it is; each form starts at a 16-byte boundary,
// with the format's own magic where it has one (gzip's whole header), and
// has the SHA-256 of its own bytes. Without COMPRESS no file has a form,
// nor with it in a live build. (The generator's tests decompress them.)
TEST(encoded, each_form_lies_beside_its_file_with_its_own_digest) {
  // The forms need their compressors, so the test is skipped with the returned text as its reason
  // when one is missing. In a live build no forms are expected, and the test runs regardless.
  if (const std::string missing = builtin_tree::testing::missing_encodings({"gzip", "br", "zstd"});
      !BUILTIN_TREE_TESTS_LIVE && !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  constexpr std::array encodings{builtin_tree::encoding::gzip, builtin_tree::encoding::br,
                                 builtin_tree::encoding::zstd};
  std::size_t forms = 0;
  const auto err = tricky_forms.walk(".", [&](std::string_view path, const builtin_tree::entry& e) {
    const auto [bytes, read_err] = tricky_forms.read_file(path);
    // The walk hands out directories as well, for which the read above fails by design. Their
    // forms are still checked below: a directory must have none.
    if (!e.is_dir()) {
      ASSERT_FALSE(read_err) << path;
      EXPECT_EQ(bytes, tricky.read_file(path).bytes) << path;
    }
    for (const builtin_tree::encoding encoding : encodings) {
      const std::string_view name = builtin_tree::encoding_name(encoding);
      // The plain tree is assumed to hold the same paths, so the lookup is dereferenced directly.
      // It shows that the forms come from the option and not from the files.
      EXPECT_FALSE(tricky.find(path).found->has(encoding)) << path << " " << name;
      const std::string_view form = e.encoded(encoding);
      // An empty form stands for no form, so the two ways of asking must agree for each encoding.
      EXPECT_EQ(e.has(encoding), !form.empty()) << path << " " << name;
      if (!e.has(encoding)) {
        EXPECT_EQ(e.encoded_digest(encoding), nullptr) << path << " " << name;
        // Having no form is normal, for example for a small file that would not shrink, so it is
        // not counted as a failure.
        continue;
      }
      ++forms;
      EXPECT_FALSE(e.is_dir()) << path;
      // A form that is no smaller than its file would be pointless to serve, so even equal sizes
      // are refused.
      EXPECT_LT(form.size(), e.size()) << path << " " << name;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(form.data()) % 16, 0U) << path << " " << name;
      if (encoding == builtin_tree::encoding::gzip) {
        // Deflate, no name, no time, the best level, an unknown system: the
        // same bytes on every machine.
        EXPECT_EQ(form.substr(0, 10), "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"sv) << path;
      }
      if (encoding == builtin_tree::encoding::zstd) {
        // These four bytes are the magic number at the start of a Zstandard frame.
        EXPECT_EQ(form.substr(0, 4), "\x28\xb5\x2f\xfd"sv);
      }
      // The digest is taken over the compressed bytes, not over the file. It is therefore
      // recomputed from the form, and must differ from the file's own digest, which this tree has
      // to carry as well for the last check.
      const builtin_tree::sha256* digest = e.encoded_digest(encoding);
      ASSERT_NE(digest, nullptr) << path << " " << name;
      builtin_tree::sha256 expected{};
      unsigned int size = 0;
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): OpenSSL's byte type
      auto* out = reinterpret_cast<unsigned char*>(expected.bytes.data());
      ASSERT_EQ(EVP_Digest(form.data(), form.size(), out, &size, EVP_sha256(), nullptr), 1);
      EXPECT_EQ(*digest, expected) << path << " " << name;
      EXPECT_NE(*digest, *e.digest()) << path << " " << name;
    }
  });
  EXPECT_FALSE(err);
  // The count keeps the visitor's checks from passing on nothing. One file with a form in each of
  // the three encodings is enough to reach the bound of 3.
  if (BUILTIN_TREE_TESTS_LIVE) {
    EXPECT_EQ(forms, 0U) << "a live tree has no compressed forms";
  } else {
    EXPECT_GE(forms, 3U) << "the fixture's large file compresses in each encoding";
  }
  // No form can be smaller than zero bytes, so the empty file never has one.
  EXPECT_FALSE(tricky_forms.find("tricky/empty.txt").found->has(builtin_tree::encoding::gzip));
}

TEST(digest, formats_as_hex_and_as_base64) {
  struct formats {
    std::string_view path;
    std::string_view hex;
    std::string_view base64;
  };
  // The first pair is the well-known SHA-256 of empty input; the second is that of the five bytes
  // "x.txt", the content of that file. In base64, 32 bytes are ten groups of three and two bytes
  // left over, so 43 characters and one "=".
  for (const formats& f : {
           formats{"tricky/empty.txt",
                   "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                   "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
           formats{"tricky/x.txt",
                   "8a6dcb9c9836d0a0749d9a5907dad6ade76a1c2c853764a2be23038b8928924b",
                   "im3LnJg20KB0nZpZB9rWredqHCyFN2SiviMDi4kokks="},
       }) {
    const auto [found, err] = tricky_digests.find(f.path);
    ASSERT_FALSE(err) << f.path;
    // Fatal, as the two lines below dereference the digest.
    ASSERT_NE(found->digest(), nullptr) << f.path;
    EXPECT_EQ(found->digest()->hex(), f.hex) << f.path;
    EXPECT_EQ(found->digest()->base64(), f.base64) << f.path;
  }
  // Every value of a byte, for each position in base64's groups of three.
  builtin_tree::sha256 all{};
  for (std::size_t i = 0; i < all.bytes.size(); ++i) {
    // Gives 7 for i = 0, 15 for i = 1 and 255 for i = 31, so the last value just fits a byte. The
    // small values also show that hex keeps a leading zero, as in "07".
    all.bytes[i] = static_cast<std::byte>(i * 8 + 7);
  }
  EXPECT_EQ(all.hex(), "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
  // The first three bytes, 07 0f 17, split into the six-bit values 1, 48, 60 and 23, which are
  // "Bw8X". The last two, f7 ff, give 61, 63 and 60 and then the padding: "9/8=". The result also
  // contains "+" and "/", so it is the standard alphabet and not the one for URLs.
  EXPECT_EQ(all.base64(), "Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8=");
}

TEST(results, assign_to_std_tie) {
  // The names are declared first and empty, so these types must be default-constructible and
  // assignable. That lets callers reuse the same variables for one lookup after another.
  builtin_tree::listing entries;
  std::string_view bytes;
  const builtin_tree::entry* found = nullptr;
  std::optional<path_error> err;

  // std::tie makes a tuple of references, and assigning a result to it writes both parts at once.
  // The error is shared by the three kinds of result, so it is overwritten by each call.
  std::tie(entries, err) = tricky.read_dir("tricky/x");
  EXPECT_FALSE(err);
  EXPECT_EQ(entries.data(), tricky.read_dir("tricky/x").entries.data());
  EXPECT_EQ(entries.size(), 1U);
  std::tie(bytes, err) = tricky.read_file("tricky/x/inner.txt");
  EXPECT_FALSE(err);
  EXPECT_EQ(bytes, contents("tricky/x/inner.txt"));
  std::tie(found, err) = tricky.find("tricky/x");
  EXPECT_FALSE(err);
  EXPECT_EQ(found, tricky.find("tricky/x").found);

  // A failure replaces what the names held.
  std::tie(bytes, err) = tricky.read_file("tricky");
  // The variable held the content of a file before. It must be emptied along with the error being
  // set, or a caller would go on with stale bytes.
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(err, (path_error{"read", "tricky", "is a directory"}));
  std::tie(entries, err) = tricky.read_dir("tricky/nothing");
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(err, (path_error{"open", "tricky/nothing", "file does not exist"}));
  std::tie(found, err) = tricky.find("");
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(err, (path_error{"open", "", "file does not exist"}));
  // And a success the error.
  const auto result = tricky.read_file("tricky/x.txt");
  // The assignments above take their results from temporaries. This one takes it from a named,
  // non-const object, which may select another conversion.
  auto copy = result;
  std::tie(bytes, err) = copy;
  EXPECT_FALSE(err);
  EXPECT_EQ(bytes, result.bytes);
}

}  // namespace
