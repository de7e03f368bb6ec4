// A process's memory as Linux's /proc/<pid>/status tells it, and what it
// read as /proc/<pid>/io does.
#ifndef EXAMPLES_SERVE_TESTS_PROC_STATUS_HPP
#define EXAMPLES_SERVE_TESTS_PROC_STATUS_HPP

#include <sys/types.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

// The field `name` of /proc/<pid>/status in KiB ("VmRSS", "VmHWM",
// "RssAnon"), or -1 when there is none.
inline std::int64_t status_kib(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view view = line;
    if (!view.starts_with(name) || view.size() <= name.size() || view[name.size()] != ':') {
      continue;
    }
    const std::size_t digits = view.find_first_of("0123456789");
    std::int64_t kib = -1;
    if (digits != std::string_view::npos) {
      std::from_chars(view.data() + digits, view.data() + view.size(), kib);
    }
    return kib;
  }
  return -1;
}

// The field `name` of /proc/<pid>/io ("rchar", the bytes the process read
// from files and sendfile() sent from them), or -1 when there is none.
inline std::int64_t io_bytes(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view view = line;
    if (!view.starts_with(name) || view.substr(name.size()).substr(0, 2) != ": ") continue;
    std::int64_t bytes = -1;
    std::from_chars(view.data() + name.size() + 2, view.data() + view.size(), bytes);
    return bytes;
  }
  return -1;
}

#endif  // EXAMPLES_SERVE_TESTS_PROC_STATUS_HPP
