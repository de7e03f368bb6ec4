/*
 * Counts compressed files and bytes and says how far they have come, at widening intervals.
 * taken() and made() add to atomic counters that tick() reads through counts(), while a thread
 * started by progress_clock sleeps until the time that the last tick() returned. The clock's
 * destructor joins that thread, so the report must outlive the clock.
 */
#include "progress.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "walk/escape.hpp"

namespace builtin_tree::gen {

namespace {

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 1234567 before i = 1, with 6
    // left, and i = 4, with 3.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Bytes as megabytes, to a tenth: "45.0".
std::string megabytes(std::uint64_t bytes) {
  constexpr std::uint64_t tenth = 100'000;
  // Half a tenth is added to round to the nearest: 45,050,000 bytes give 451 tenths, "45.1".
  const std::uint64_t tenths = (bytes + tenth / 2) / tenth;
  return grouped(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string progress_line(std::string_view what, const progress_counts& counts) {
  std::string line = "builtin-tree-gen: compressing ";
  line.append(printable(what))
      .append(": ")
      .append(grouped(counts.files_done))
      .append(" of ")
      .append(grouped(counts.files))
      .append(counts.files == 1 ? " file, " : " files, ")
      .append(megabytes(counts.bytes_done))
      .append(" of ")
      .append(megabytes(counts.bytes))
      .append(" MB");
  if (!counts.all_read) line.append(", more to read");
  return line;
}

void progress_report::taken(std::uint64_t bytes) {
  bytes_ += bytes;
  ++files_;
}

void progress_report::made(std::uint64_t bytes, bool file_done) {
  bytes_done_ += bytes;
  if (file_done) ++files_done_;
}

progress_counts progress_report::counts() const {
  progress_counts c;
  // What is done before what is taken, so that the one is never above the
  // other.
  c.all_read = all_read_;
  c.files_done = files_done_;
  c.bytes_done = bytes_done_;
  c.files = files_;
  c.bytes = bytes_;
  return c;
}

std::chrono::milliseconds progress_report::tick(std::chrono::milliseconds elapsed) {
  if (elapsed < due_) return due_;
  const progress_counts c = counts();
  if (c.files > 0 && (c.files_done < c.files || !c.all_read)) {
    say_(progress_line(what_, c));
    // Counts only lines said, so a quiet tick does not widen the gap: steady work speaks at about
    // 1, 2, 4, 8 and 16 seconds.
    ++lines_;
  }
  // 1 second after the first line, then twice as long each time, up to 8.
  due_ = elapsed + std::chrono::milliseconds{1000} * (1 << std::clamp(lines_ - 1, 0, 3));
  return due_;
}

progress_clock::progress_clock(progress_report& report) : report_(report) {
  const auto start = std::chrono::steady_clock::now();
  // Without the thread, the step goes on without its lines.
  try {
    thread_ = std::thread([this, start] {
      std::unique_lock lock(mutex_);
      std::chrono::milliseconds due{0};
      while (!stopping_) {
        // With `due` at 0 the first wait ends at once, and tick() gives the real first time. True
        // means stopping, so no line follows.
        if (!stop_.wait_until(lock, start + due, [this] { return stopping_; })) {
          due = report_.tick(std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start));
        }
      }
    });
  } catch (const std::system_error&) {
  }
}

progress_clock::~progress_clock() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex, or the thread could miss it between its check and its sleep.
    stopping_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace builtin_tree::gen
