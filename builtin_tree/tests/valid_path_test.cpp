#include <gtest/gtest.h>
#include <builtin_tree/tree.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "utf8_model.hpp"

namespace {

using namespace std::string_view_literals;

struct path_case {
  std::string_view path;
  bool valid;
};

// Shows the bytes, so that a failure names a case even when it is not text.
std::string shown(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      constexpr std::string_view hex = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4U];
      out += hex[b & 15U];
    }
  }
  return out;
}

constexpr path_case cases[] = {
    // Elements and separators.
    {"."sv, true},
    {"a"sv, true},
    {"a/b/c"sv, true},
    {"..."sv, true},
    {".a"sv, true},
    {"a."sv, true},
    {"a..b"sv, true},
    {"a\\b"sv, true},
    {"a b"sv, true},
    {"-"sv, true},
    {"a\0b"sv, true},
    {""sv, false},
    {"/"sv, false},
    {"/a"sv, false},
    {"a/"sv, false},
    {"a//b"sv, false},
    {"./a"sv, false},
    {"a/."sv, false},
    {"a/./b"sv, false},
    {".."sv, false},
    {"../a"sv, false},
    {"a/.."sv, false},
    {"a/../b"sv, false},
    {"./"sv, false},
    {"//"sv, false},
    // Well-formed UTF-8 at the edges of each range.
    {"\x7F"sv, true},
    {"\xC2\x80"sv, true},
    {"\xDF\xBF"sv, true},
    {"\xE0\xA0\x80"sv, true},
    {"\xED\x9F\xBF"sv, true},  // U+D7FF, below the surrogates
    {"\xEE\x80\x80"sv, true},  // U+E000, above them
    {"\xEF\xBF\xBF"sv, true},
    {"\xF0\x90\x80\x80"sv, true},
    {"\xF4\x8F\xBF\xBF"sv, true},  // U+10FFFF
    {"d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5"sv, true},
    // Ill-formed UTF-8.
    {"\x80"sv, false},
    {"a\xBF"sv, false},
    {"\xC0\x80"sv, false},  // overlong NUL
    {"\xC1\xBF"sv, false},
    {"\xE0\x9F\xBF"sv, false},      // overlong three bytes
    {"\xF0\x8F\xBF\xBF"sv, false},  // overlong four bytes
    {"\xED\xA0\x80"sv, false},      // U+D800
    {"\xED\xBF\xBF"sv, false},      // U+DFFF
    {"\xF4\x90\x80\x80"sv, false},  // U+110000
    {"\xF5\x80\x80\x80"sv, false},
    {"\xF8\x88\x80\x80\x80"sv, false},
    {"\xFE"sv, false},
    {"\xFF"sv, false},
    {"\xC3"sv, false},  // truncated at the end
    {"\xE2\x82"sv, false},
    {"\xF0\x9F\x98"sv, false},
    {"\xC3/a"sv, false},        // truncated by a separator
    {"\xE2\x28\xA1"sv, false},  // bad continuation
    {"\xF0\x9F\x98\x28"sv, false},
};

TEST(valid_path, follows_the_path_rules) {
  for (const path_case& c : cases) {
    EXPECT_EQ(builtin_tree::valid_path(c.path), c.valid) << '"' << shown(c.path) << '"';
  }
}

// The rules are checked many bytes at a time: each case again at every
// offset across the first two 64-byte blocks and their words, between
// elements of a valid path and at its end, in ASCII and in UTF-8 company.
// There "." is an element like any other, and is invalid.
TEST(valid_path, follows_the_path_rules_at_every_offset_of_a_long_path) {
  for (const std::string_view unit : {"p"sv, "\xC3\xA9"sv}) {
    for (std::size_t length = 1; length <= 140; ++length) {
      // A valid path of `length` elements' bytes: an element every 7 units.
      std::string before;
      for (std::size_t units = 1; before.size() < length; ++units) {
        before += units % 8 == 0 ? "/"sv : unit;
      }
      if (before.back() == '/') before += unit;
      ASSERT_TRUE(builtin_tree::valid_path(before)) << shown(before);
      for (const path_case& c : cases) {
        const bool valid = c.valid && c.path != "."sv;
        for (const std::string& path :
             {before + "/" + std::string(c.path) + "/z", before + "/" + std::string(c.path)}) {
          EXPECT_EQ(builtin_tree::valid_path(path), valid) << '"' << shown(path) << '"';
        }
      }
    }
  }
}

// Every lead byte, and at each place after it the first and the last byte
// that it takes there and the bytes just outside them, judged by the set of
// the encodings of every scalar value: inside an element, at the end of the
// path, and at each offset across the words and blocks that the check takes
// at a time.
TEST(valid_path, takes_exactly_the_encodings_of_scalar_values_at_their_edges) {
  const auto joined = [](std::string_view a, std::string_view b, std::string_view c) {
    return std::string(a).append(b).append(c);
  };
  for (const builtin_tree::testing::utf8_edge& edge : builtin_tree::testing::utf8_edges()) {
    // A slash or a dot alone makes elements, which the cases above cover.
    if (edge.bytes == "/" || edge.bytes == ".") continue;
    SCOPED_TRACE(::testing::Message() << "case: " << edge.label);
    EXPECT_EQ(builtin_tree::valid_path(joined("a", edge.bytes, "z")), edge.well_formed);
    EXPECT_EQ(builtin_tree::valid_path(joined("a/", edge.bytes, "")), edge.well_formed);
    // Where the path holds other UTF-8, which plain ASCII would pass unread.
    EXPECT_EQ(builtin_tree::valid_path(joined("\xC3\xA9", edge.bytes, "z")), edge.well_formed);
    EXPECT_EQ(builtin_tree::valid_path(joined(edge.bytes, "\xC3\xA9", "")), edge.well_formed);
    for (const std::size_t offset : {0, 1, 5, 7, 8, 9, 15, 61, 62, 63, 64, 65, 127}) {
      const std::string before(offset + 1, 'p');
      EXPECT_EQ(builtin_tree::valid_path(joined(before, edge.bytes, "/z")), edge.well_formed)
          << "at " << offset;
      EXPECT_EQ(builtin_tree::valid_path(joined(before, edge.bytes, "")), edge.well_formed)
          << "at the end, at " << offset;
    }
  }
}

}  // namespace
