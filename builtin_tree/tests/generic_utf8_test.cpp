// A wide path's generic form in UTF-8 (src/generic_utf8.cpp, src/wide_utf8.hpp),
// as tree calls take a std::filesystem::path where the system's paths are
// wide: UTF-16 on Windows, checked here by its 16-bit units, and UTF-32.
#include <gtest/gtest.h>
#include <builtin_tree/tree.hpp>

#include <string>
#include <string_view>

#include "src/wide_utf8.hpp"

namespace {

using namespace std::string_view_literals;

template <class Unit>
std::string utf8_of(std::basic_string_view<Unit> units) {
  std::string out(builtin_tree::wide_utf8(units, nullptr), '\0');
  EXPECT_EQ(builtin_tree::wide_utf8(units, out.data()), out.size());
  return out;
}

struct wide_case {
  const char* label;
  std::u16string_view utf16;
  std::u32string_view utf32;
  std::string_view utf8;
  bool valid;  // whether the path rules take the result
};

TEST(generic_utf8, converts_each_code_point_and_makes_backslashes_slashes) {
  const wide_case cases[] = {
      {"ASCII", u"a/b.txt", U"a/b.txt", "a/b.txt"sv, true},
      {"a backslash is a separator", u"a\\b\\c", U"a\\b\\c", "a/b/c"sv, true},
      {"two and three bytes", u"\u00FCn\u00EF/\u65E5", U"\u00FCn\u00EF/\u65E5",
       "\xC3\xBCn\xC3\xAF/\xE6\x97\xA5"sv, true},
      {"the ends of each length", u"\u007F\u0080\u07FF\u0800\uFFFF",
       U"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"sv, true},
      {"a pair of surrogates is one code point", u"\U0001F600/\U0010FFFF", U"\U0001F600/\U0010FFFF",
       "\xF0\x9F\x98\x80/\xF4\x8F\xBF\xBF"sv, true},
      {"a NUL stays", u"a\0b"sv, U"a\0b"sv, "a\0b"sv, true},
      {"empty", u"", U"", ""sv, false},
  };
  for (const wide_case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(utf8_of(c.utf16), c.utf8);
    EXPECT_EQ(utf8_of(c.utf32), c.utf8);
    EXPECT_EQ(builtin_tree::valid_path(c.utf8), c.valid);
  }
}

// What UTF-16 or UTF-32 holds that no UTF-8 can: bytes that no valid path
// holds, each kept apart from the others.
TEST(generic_utf8, makes_what_utf8_cannot_hold_into_bytes_no_path_holds) {
  const char16_t high = 0xD83D;
  const char16_t low = 0xDE00;
  struct lone_case {
    const char* label;
    std::u16string utf16;
    std::string_view utf8;
  };
  const lone_case lone[] = {
      {"a lone high surrogate at the end", {u'a', high}, "a\xED\xA0\xBD"sv},
      {"a high surrogate before another", {high, high, low}, "\xED\xA0\xBD\xF0\x9F\x98\x80"sv},
      {"a lone low surrogate",
       {low, u'a'},
       "\xED\xB8\x80"
       "a"sv},
      {"the pair backwards", {low, high}, "\xED\xB8\x80\xED\xA0\xBD"sv},
  };
  for (const lone_case& c : lone) {
    SCOPED_TRACE(c.label);
    const std::string utf8 = utf8_of(std::u16string_view(c.utf16));
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_FALSE(builtin_tree::valid_path(utf8));
  }
  const std::u32string beyond{U'a', char32_t{0x110000}, U'b', char32_t{0xFFFFFFFF}};
  EXPECT_EQ(utf8_of(std::u32string_view(beyond)),
            "a\xFF"
            "b\xFF"sv);
}

// Through the library, as the tree's calls reach it, for this system's
// wide characters; long enough that the bytes do not fit on the stack.
TEST(generic_utf8, copies_the_whole_path_however_long) {
  for (const std::size_t repeat : {1U, 100U, 1000U}) {
    std::wstring wide;
    std::string expected;
    for (std::size_t i = 0; i < repeat; ++i) {
      wide += L"d\u00E9\\";
      expected += "d\xC3\xA9/";
    }
    EXPECT_EQ(builtin_tree::detail::generic_utf8(wide), expected) << repeat;
  }
}

}  // namespace
