// The command's built-in tree and its report line.
#include <builtin_tree/tree.hpp>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "report.hpp"

extern const builtin_tree::tree fs;
extern const builtin_tree::tree two;  // two/one.txt and two/sub/keep

namespace {

using builtin_tree::path_error;

TEST(fs, root_lists_example) {
  const auto [entries, err] = fs.read_dir(".");
  ASSERT_EQ(err, std::nullopt);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].name(), "example");
  EXPECT_TRUE(entries[0].is_dir());
}

TEST(fs, example_lists_its_empty_file) {
  const auto [entries, err] = fs.read_dir("example");
  ASSERT_EQ(err, std::nullopt);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].name(), "example.txt");
  EXPECT_FALSE(entries[0].is_dir());
  EXPECT_EQ(entries[0].size(), 0U);
  const auto [bytes, file_err] = fs.read_file("example/example.txt");
  EXPECT_EQ(file_err, std::nullopt);
  EXPECT_EQ(bytes, "");
}

struct failure_case {
  std::string_view path;
  path_error expected;
  std::string_view text;
};

TEST(fs, failed_listings_say_where_and_why) {
  const failure_case cases[] = {
      {"", {"open", "", "file does not exist"}, "open : file does not exist"},
      {"example/", {"open", "example/", "file does not exist"},
       "open example/: file does not exist"},
      {"missing", {"open", "missing", "file does not exist"},
       "open missing: file does not exist"},
      {"example/example.txt", {"read", "example/example.txt", "not a directory"},
       "read example/example.txt: not a directory"},
  };
  for (const failure_case& c : cases) {
    const auto [entries, err] = fs.read_dir(c.path);
    EXPECT_TRUE(entries.empty()) << c.path;
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(*err, c.expected);
    EXPECT_EQ(err->text(), c.text);
  }
}

TEST(report_line, is_listing_blank_error_and_line_feed) {
  const auto report = [](std::string_view path) {
    const auto [entries, err] = fs.read_dir(path);
    return report_line(entries, err);
  };
  const std::string line = report("");
  EXPECT_EQ(line, "[] open : file does not exist\n");
  EXPECT_EQ(line.size(), 30U);
  EXPECT_EQ(report("."), "[example/] ok\n");
  EXPECT_EQ(report("example"), "[example.txt] ok\n");
  EXPECT_EQ(report("example/example.txt"), "[] read example/example.txt: not a directory\n");
  const auto [entries, err] = two.read_dir("two");
  EXPECT_EQ(report_line(entries, err), "[one.txt sub/] ok\n");
}

}  // namespace
