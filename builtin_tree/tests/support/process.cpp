#include "process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace builtin_tree::testing {

namespace {

constexpr uid_t nobody = 65534;

void read_into(int fd, std::string& text, bool& open) {
  std::array<char, 65536> buffer{};
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    open = false;
  }
}

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const run_options& o,
                             int out_write, int err_write) {
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  if (o.stdout_file) {
    const int file = ::open(o.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(file, STDOUT_FILENO);
  } else {
    ::dup2(out_write, STDOUT_FILENO);
  }
  ::dup2(err_write, STDERR_FILENO);
  // Nothing but the standard three, whatever the test runner left open.
  ::close_range(3, ~0U, 0);
  for (const int fd : o.closed_fds) ::close(fd);
  // A disposition of "ignored" survives exec; "default" is what exec gives
  // otherwise, whatever the test runner set for itself.
  static_cast<void>(::signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL));
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
  if (o.drop_root && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      ::_exit(126);
    }
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

run_result run(const std::vector<std::string>& argv, const run_options& o) {
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
    std::abort();
  }
  // With the reader gone before the child exists, its first write finds a
  // pipe that nobody can ever read.
  if (o.stdout_to == output::reader_gone) ::close(out[0]);
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(argv, o, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);

  run_result r;
  bool out_open = o.stdout_to != output::reader_gone;
  bool err_open = true;
  while (out_open || err_open) {
    std::array<pollfd, 2> fds{
        {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) read_into(out[0], r.out, out_open);
    if (fds[1].revents != 0) read_into(err[0], r.err, err_open);
  }
  if (o.stdout_to != output::reader_gone) ::close(out[0]);
  ::close(err[0]);

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) r.exit_status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return r;
}

run_result shell(const std::string& command, const run_options& options) {
  return run({"/bin/sh", "-c", command}, options);
}

}  // namespace builtin_tree::testing
