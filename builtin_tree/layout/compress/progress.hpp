// What a step that compresses for long says on standard error while it
// goes on: a line after a second, then after 1, 2 and 4 seconds more, then
// every 8, and none for a step that ends sooner, so that a build tool that
// shows a step's output once it ends shows a few lines of a long one.
#ifndef BUILTIN_TREE_LAYOUT_COMPRESS_PROGRESS_HPP
#define BUILTIN_TREE_LAYOUT_COMPRESS_PROGRESS_HPP

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace builtin_tree::gen {

// How far the compression of a step's files has come: of the files whose
// forms it makes (not those kept from an earlier run), those whose forms
// are all made; and their bytes, each form's share of its file's bytes by
// what it costs once it is made.
struct progress_counts {
  std::uint64_t files_done = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes = 0;
  // Whether every file of the step has been read: until then the totals
  // grow.
  bool all_read = false;
};

// "builtin-tree-gen: compressing <what>: 1,234 of 5,000 files, 45.0 of
// 115.2 MB", with ", more to read" until all are read; `what` escaped.
[[nodiscard]] std::string progress_line(std::string_view what, const progress_counts& counts);

// The counts, and when a line is due.
class progress_report {
 public:
  progress_report(std::string what, std::function<void(std::string_view)> say)
      : what_(std::move(what)), say_(std::move(say)) {}

  // A file whose forms are to be made.
  void taken(std::uint64_t bytes);
  // A form made, its share of the file's bytes; the file's last where
  // `file_done`.
  void made(std::uint64_t bytes, bool file_done);
  void all_read() { all_read_ = true; }
  [[nodiscard]] progress_counts counts() const;

  // Says a line where one is due at `elapsed` from the start, and work is
  // left; gives the time from the start at which the next one is due.
  std::chrono::milliseconds tick(std::chrono::milliseconds elapsed);

 private:
  std::string what_;
  std::function<void(std::string_view)> say_;
  std::atomic<std::uint64_t> files_done_{0};
  std::atomic<std::uint64_t> files_{0};
  std::atomic<std::uint64_t> bytes_done_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<bool> all_read_{false};
  std::chrono::milliseconds due_{1000};
  int lines_ = 0;
};

// Runs a report's ticks on a thread of its own, each when due, from its
// making to its end.
class progress_clock {
 public:
  explicit progress_clock(progress_report& report);
  progress_clock(const progress_clock&) = delete;
  progress_clock& operator=(const progress_clock&) = delete;
  ~progress_clock();

 private:
  progress_report& report_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_COMPRESS_PROGRESS_HPP
