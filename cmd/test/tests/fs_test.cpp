// The command's built-in tree and its report line.
#include <gtest/gtest.h>
#include <builtin_tree/tree.hpp>

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "fs_tree.hpp"
#include "report.hpp"
#include "two_tree.hpp"  // two/ holds a file named with 250 "a"s, one.txt and sub/keep

namespace {

using builtin_tree::path_error;

TEST(fs, root_lists_example) {
  const auto [entries, err] = fs.read_dir(".");
  ASSERT_EQ(err, std::nullopt);
  // Stops the test here on a wrong count, before entries[0] could reach past the end.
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
  // Empty bytes also fit a failed read, so the error is what shows that the file was found.
  const auto [bytes, file_err] = fs.read_file("example/example.txt");
  EXPECT_EQ(file_err, std::nullopt);
  EXPECT_EQ(bytes, "");
}

struct failure_case {
  std::string_view path;
  path_error expected;
  std::string_view text;
};

// The operation tells the cases apart: "open" where the path is invalid or names nothing, "read"
// where it names a file that cannot be listed. A trailing slash makes even an existing directory's
// path fail.
TEST(fs, failed_listings_say_where_and_why) {
  const failure_case cases[] = {
      {"", {"open", "", "file does not exist"}, "open : file does not exist"},
      {"example/",
       {"open", "example/", "file does not exist"},
       "open example/: file does not exist"},
      {"missing", {"open", "missing", "file does not exist"}, "open missing: file does not exist"},
      {"example/example.txt",
       {"read", "example/example.txt", "not a directory"},
       "read example/example.txt: not a directory"},
  };
  for (const failure_case& c : cases) {
    const auto [entries, err] = fs.read_dir(c.path);
    EXPECT_TRUE(entries.empty()) << c.path;
    // The lines below dereference err, so the test must stop where it is empty.
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(*err, c.expected);
    EXPECT_EQ(err->text(), c.text);
  }
}

// What send_report() writes for the listing of `path`, read from a pipe.
std::string report(const builtin_tree::tree& t, std::string_view path) {
  std::array<int, 2> pipe_fds{};
  EXPECT_EQ(::pipe(pipe_fds.data()), 0);
  const auto [entries, err] = t.read_dir(path);
  // The whole line is written before anything is read, so it must fit into the pipe's buffer, or
  // this call would block for good. The lines here stay below 400 bytes.
  send_report(pipe_fds[1], entries, err);
  ::close(pipe_fds[1]);
  std::string line;
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  // read() returns 0 only when no write end is left open, which is why this process closes its own
  // first.
  while ((n = ::read(pipe_fds[0], buffer.data(), buffer.size())) > 0) {
    line.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  return line;
}

TEST(send_report, writes_listing_blank_error_and_line_feed) {
  const std::string line = report(fs, "");
  EXPECT_EQ(line, "[] open : file does not exist\n");
  EXPECT_EQ(line.size(), 30U);
  EXPECT_EQ(report(fs, "."), "[example/] ok\n");
  EXPECT_EQ(report(fs, "example"), "[example.txt] ok\n");
  EXPECT_EQ(report(fs, "example/example.txt"), "[] read example/example.txt: not a directory\n");
}

// Both lines exceed the 256 bytes on the stack, one through its entries and one through its error
// text: 1 + 250 + 18 = 269 bytes, and 8 + 300 + 22 = 330.
TEST(send_report, line_longer_than_its_stack_buffer_comes_whole) {
  EXPECT_EQ(report(two, "two"), "[" + std::string(250, 'a') + " one.txt sub/] ok\n");
  const std::string long_path(300, 'x');
  EXPECT_EQ(report(two, long_path), "[] open " + long_path + ": file does not exist\n");
}

}  // namespace
