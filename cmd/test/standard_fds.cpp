// Start-up step of our own, run before main: a standard input, output or error
// that the process was started without is opened on the null device, so that
// no file the program opens later takes its number and receives its output.
// The C library does this only for privileged programs.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

// True when `fd` is not an open descriptor.
bool closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

void open_missing_standard_fds(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  // One system call asks about all three: poll() marks a number that is not
  // open with POLLNVAL. Where it fails, each number is asked about alone.
  std::array<pollfd, 3> fds{{{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}}};
  const bool polled = ::poll(fds.data(), fds.size(), 0) >= 0;
  for (const pollfd& p : fds) {
    if (polled ? (p.revents & POLLNVAL) == 0 : !closed(p.fd)) continue;
    // open() takes the lowest free number, which is `p.fd`: every lower one
    // was open or has just been opened. Were it not, the null device would
    // merely be open twice.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != p.fd) ::close(opened);
  }
}

// .preinit_array runs before every constructor, in static executables too.
[[gnu::used, gnu::section(".preinit_array")]] constexpr void (*run_before_main)(
    int, char**, char**) = open_missing_standard_fds;

}  // namespace
