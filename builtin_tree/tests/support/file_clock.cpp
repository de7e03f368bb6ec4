/*
 * Orders file times by polling, since two changes close together can carry the same time. Both
 * waits sleep 100 microseconds between tries and throw after 100000 of them, at least ten seconds,
 * so a stopped clock ends in an error and not in a hang.
 */
#include "file_clock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "scratch.hpp"

namespace builtin_tree::testing {

void wait_for_the_file_clock() {
  timespec fine{};
  ::clock_gettime(CLOCK_REALTIME, &fine);
  for (int i = 0; i < 100000; ++i) {
    timespec coarse{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    // Strictly later: at an equal time, a file changed now could still tie with the fine clock's
    // reading.
    if (coarse.tv_sec > fine.tv_sec ||
        (coarse.tv_sec == fine.tv_sec && coarse.tv_nsec > fine.tv_nsec)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  throw std::runtime_error("the clock stands still");
}

bool older(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  check(::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0, "stat " + a + ", " + b);
  return sa.st_mtim.tv_sec < sb.st_mtim.tv_sec ||
         (sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec < sb.st_mtim.tv_nsec);
}

void touch(const std::string& path, const std::string& output) {
  for (int i = 0; i < 100000; ++i) {
    // Null times mean now, so each try takes a fresh reading of the clock.
    check(::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0, "touch " + path);
    if (older(output, path)) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  throw std::runtime_error("the clock stands still");
}

}  // namespace builtin_tree::testing
