// Start-up step of our own, run before main: a standard input, output or error
// that the process was started without is opened on the null device, so that
// no file the program opens later takes its number and receives its output.
// The C library does this only for privileged programs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

void open_missing_standard_fds(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is `fd`; were it not, the
    // null device would merely be open twice.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

// .preinit_array runs before every constructor, in static executables too.
[[gnu::used, gnu::section(".preinit_array")]] constexpr void (*run_before_main)(
    int, char**, char**) = open_missing_standard_fds;

}  // namespace
