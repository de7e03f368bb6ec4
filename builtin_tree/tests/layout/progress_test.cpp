// What a step that compresses for long says while it goes on
// (layout/compress/progress.cpp): its line, and when one is due, told by
// the times given to it rather than by a clock.
#include "layout/compress/progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using builtin_tree::gen::progress_counts;
using builtin_tree::gen::progress_line;
using builtin_tree::gen::progress_report;
using std::chrono::milliseconds;

TEST(progress, a_line_counts_files_and_megabytes_and_escapes_the_name) {
  struct row {
    const char* what;
    progress_counts counts;
    std::string line;
  };
  const std::vector<row> rows{
      {"out/p.0/list",
       {1234, 5000, 45'049'999, 115'250'000, true},
       "builtin-tree-gen: compressing out/p.0/list: 1,234 of 5,000 files, 45.0 of 115.3 MB"},
      {"t.o",
       {0, 1, 0, 49'999, false},
       "builtin-tree-gen: compressing t.o: 0 of 1 file, 0.0 of 0.0 MB, more to read"},
      {"t.o",
       {999, 1000, 999'950'000, 1'234'567'890'123, true},
       "builtin-tree-gen: compressing t.o: 999 of 1,000 files, 1,000.0 of 1,234,567.9 MB"},
      {"a\nb\x1b[2J",
       {1, 2, 100'000, 200'000, true},
       "builtin-tree-gen: compressing a\\nb\\x1b[2J: 1 of 2 files, 0.1 of 0.2 MB"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(progress_line(r.what, r.counts), r.line);
  }
}

// The times at which a report that always has work left says a line, of
// those asked, and what it says.
struct said {
  std::vector<long> at;  // milliseconds
  std::vector<std::string> lines;
};

said ticks(progress_report& report, std::vector<std::string>& lines,
           const std::vector<long>& asked) {
  said out;
  for (const long ms : asked) {
    const std::size_t before = lines.size();
    static_cast<void>(report.tick(milliseconds{ms}));
    if (lines.size() != before) out.at.push_back(ms);
  }
  out.lines = lines;
  return out;
}

TEST(progress, a_line_after_a_second_then_after_1_2_4_and_every_8_seconds) {
  std::vector<std::string> lines;
  progress_report report("t.o", [&](std::string_view line) { lines.emplace_back(line); });
  report.taken(3'000'000);
  report.taken(1'000'000);
  report.made(200'000, false);
  report.made(800'000, true);
  report.made(1'000'000, false);
  std::vector<long> asked;
  for (long ms = 0; ms <= 40'000; ms += 250) asked.push_back(ms);
  const said s = ticks(report, lines, asked);
  EXPECT_EQ(s.at, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 24000, 32000, 40000}));
  ASSERT_FALSE(s.lines.empty());
  EXPECT_EQ(s.lines.front(),
            "builtin-tree-gen: compressing t.o: 1 of 2 files, 2.0 of 4.0 MB, more to read");
}

TEST(progress, the_next_line_is_due_from_when_the_last_was_said) {
  std::vector<std::string> lines;
  progress_report report("t.o", [&](std::string_view line) { lines.emplace_back(line); });
  report.taken(1);
  // A tick late by 5 seconds says one line, and the next is a second after.
  EXPECT_EQ(report.tick(milliseconds{6000}), milliseconds{7000});
  EXPECT_EQ(report.tick(milliseconds{6999}), milliseconds{7000});
  EXPECT_EQ(lines.size(), 1U);
  EXPECT_EQ(report.tick(milliseconds{7000}), milliseconds{9000});
  EXPECT_EQ(lines.size(), 2U);
}

// A step that has nothing to compress, or is done, says nothing, however
// long it takes; one that starts to compress late says its first line then.
TEST(progress, nothing_is_said_without_work_left) {
  std::vector<std::string> lines;
  progress_report report("t.o", [&](std::string_view line) { lines.emplace_back(line); });
  static_cast<void>(report.tick(milliseconds{5000}));
  EXPECT_TRUE(lines.empty());
  report.taken(10);
  report.made(10, true);
  static_cast<void>(report.tick(milliseconds{6000}));
  EXPECT_EQ(lines.size(), 1U);  // more may come to read
  report.all_read();
  static_cast<void>(report.tick(milliseconds{9000}));
  static_cast<void>(report.tick(milliseconds{20000}));
  EXPECT_EQ(lines.size(), 1U);
}

}  // namespace
