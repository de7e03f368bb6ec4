// A process's memory as Linux's /proc/<pid>/status tells it.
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

#endif  // EXAMPLES_SERVE_TESTS_PROC_STATUS_HPP
