#include "process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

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

// What the child does to itself before exec, beyond run_options.
struct child_setup {
  bool own_process_group = false;  // so that one kill reaches what it starts
  pid_t die_with = 0;              // the parent: killed when it ends, if set
};

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const run_options& o,
                             int out_write, int err_write, child_setup setup = {}) {
  if (setup.own_process_group) ::setpgid(0, 0);
  if (setup.die_with != 0) {
    // A parent that ended before the request leaves the child to init.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup.die_with) ::_exit(126);
  }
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

// How a child that waitpid() reported ended.
void take_status(int wstatus, run_result& r) {
  if (WIFEXITED(wstatus)) r.exit_status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
}

// Milliseconds left until `deadline` for poll(), -1 (forever) without one.
int poll_timeout(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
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
  const bool bounded = o.timeout.has_value();
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(argv, o, out[1], err[1], {.own_process_group = bounded});
  // Here too, so that the group exists before any kill, whichever runs first.
  if (bounded) ::setpgid(pid, pid);
  ::close(out[1]);
  ::close(err[1]);

  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (bounded) deadline = std::chrono::steady_clock::now() + *o.timeout;
  run_result r;
  bool out_open = o.stdout_to != output::reader_gone;
  bool err_open = true;
  while (out_open || err_open) {
    std::array<pollfd, 2> fds{
        {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), poll_timeout(deadline));
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) {
      // Not yet reaped, the child keeps its process group's id ours.
      ::kill(-pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    if (fds[0].revents != 0) read_into(out[0], r.out, out_open);
    if (fds[1].revents != 0) read_into(err[0], r.err, err_open);
  }
  if (o.stdout_to != output::reader_gone) ::close(out[0]);
  ::close(err[0]);

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  take_status(wstatus, r);
  return r;
}

run_result shell(const std::string& command, const run_options& options) {
  return run({"/bin/sh", "-c", command}, options);
}

background_process::background_process(const std::vector<std::string>& argv) {
  std::array<int, 2> out{};
  if (::pipe2(out.data(), O_CLOEXEC) != 0) std::abort();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    exec_child(argv, {}, out[1], STDERR_FILENO, {.own_process_group = true, .die_with = parent});
  }
  ::setpgid(pid_, pid_);
  ::close(out[1]);
  out_ = out[0];
}

background_process::~background_process() {
  static_cast<void>(stop());
  ::close(out_);
}

std::optional<std::string> background_process::read_line(std::chrono::milliseconds timeout) {
  const std::optional deadline = std::chrono::steady_clock::now() + timeout;
  bool open = true;
  for (;;) {
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (!open) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, poll_timeout(deadline));
    if (ready == 0 || (ready < 0 && errno != EINTR)) return std::nullopt;
    if (ready > 0) read_into(out_, pending_, open);
  }
}

bool background_process::running() {
  if (ended_) return false;
  int wstatus = 0;
  if (::waitpid(pid_, &wstatus, WNOHANG) != pid_) return true;
  take_status(wstatus, ended_.emplace());
  return false;
}

run_result background_process::stop(std::chrono::milliseconds grace) {
  if (!running()) return *ended_;
  // To its process group, which keeps its id while the child is not
  // reaped: the child and whatever it started.
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (running()) ::kill(-pid_, SIGKILL);
  int wstatus = 0;
  while (!ended_ && ::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!ended_) take_status(wstatus, ended_.emplace());
  return *ended_;
}

}  // namespace builtin_tree::testing
