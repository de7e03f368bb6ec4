/*
 * Builds the report line in memory and passes it on in one piece. send_report() takes the exact
 * length from report_size(), picks the stack array or a heap block by it, has write_report() fill
 * that and gives the bytes to write_all(). Sizing and writing follow the same format separately,
 * so a change to one needs the same change in the other, or the line overruns its buffer.
 */
#include "report.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view no_error = "ok";

std::size_t report_size(builtin_tree::listing entries,
                        const std::optional<builtin_tree::path_error>& err) noexcept {
  // For an empty listing and "open : file does not exist" this is 2 + 1 + 26 + 1 = 30.
  std::size_t size = 2 + 1 + (err ? err->text_size() : no_error.size()) + 1;  // "[] " text "\n"
  for (const builtin_tree::entry& e : entries) {
    size += (&e != entries.data() ? 1 : 0) + e.name().size() + (e.is_dir() ? 1 : 0);
  }
  return size;
}

// Writes the line from `out`; returns its end.
char* write_report(char* out, builtin_tree::listing entries,
                   const std::optional<builtin_tree::path_error>& err) noexcept {
  const auto put = [&out](std::string_view text) {
    // An empty view may hold a null pointer, which memcpy() must not get even for zero bytes.
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put("[");
  for (const builtin_tree::entry& e : entries) {
    if (&e != entries.data()) put(" ");
    put(e.name());
    if (e.is_dir()) put("/");
  }
  put("] ");
  if (err) {
    out = err->write_text(out);
  } else {
    put(no_error);
  }
  put("\n");
  return out;
}

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop too: retrying without progress could spin forever.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void send_report(int fd, builtin_tree::listing entries,
                 const std::optional<builtin_tree::path_error>& err) noexcept {
  std::array<char, 256>
      on_stack;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  const std::size_t size = report_size(entries, err);
  char* line = on_stack.data();
  // A line of exactly 256 bytes still fits, as no terminator is stored.
  if (size > on_stack.size()) {
    line = static_cast<char*>(std::malloc(size));  // NOLINT(cppcoreguidelines-no-malloc)
    if (line == nullptr) return;
  }
  const char* end = write_report(line, entries, err);
  write_all(fd, {line, static_cast<std::size_t>(end - line)});
  if (line != on_stack.data()) std::free(line);  // NOLINT(cppcoreguidelines-no-malloc)
}
