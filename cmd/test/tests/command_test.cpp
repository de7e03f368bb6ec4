// The built command, run as a user runs it.
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process.hpp"

namespace {

using builtin_tree::testing::output;
using builtin_tree::testing::run;
using builtin_tree::testing::run_options;

constexpr std::string_view report = "[] open : file does not exist\n";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file in a fresh temporary directory, removed with it.
class temp_file {
 public:
  // mkdtemp() replaces the X's in place, hence the modifiable string. Only the directory is made
  // here; the file appears once something opens path() for writing.
  temp_file() {
    std::string pattern = ::testing::TempDir() + "cmd_test.XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
    path_ = dir_ + "/out";
  }
  // A copy would remove the same directory when destroyed, while the other object still uses it.
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

TEST(command, writes_the_report_line_and_exits_0) {
  // main() takes no arguments, so extra ones, even an empty one or something like an option, must
  // leave the output unchanged.
  const std::vector<std::vector<std::string>> invocations = {
      {CMD_TEST_COMMAND},
      {CMD_TEST_COMMAND, "."},
      {CMD_TEST_COMMAND, "example", "--help", ""},
  };
  for (const auto& argv : invocations) {
    const auto r = run(argv);
    EXPECT_EQ(r.out, report) << argv.size() << " arguments";
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(command, writes_exactly_30_bytes_into_a_file) {
  const temp_file out;
  run_options o;
  o.stdout_file = out.path();
  const auto r = run({CMD_TEST_COMMAND}, o);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_all(out.path()), report);
}

// main() returns 0 whatever becomes of the write, so a closed output must show neither as a status
// nor as a message.
TEST(command, standard_output_closed_exits_0) {
  run_options o;
  o.closed_fds = {STDOUT_FILENO};
  const auto r = run({CMD_TEST_COMMAND}, o);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
}

// By default the signal ends the process inside write(), before main() can return its 0.
TEST(command, broken_pipe_ends_it_by_sigpipe) {
  run_options o;
  o.stdout_to = output::reader_gone;
  const auto r = run({CMD_TEST_COMMAND}, o);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

// With the signal ignored, write() fails with EPIPE instead; write_all() then gives up and main()
// still returns 0.
TEST(command, broken_pipe_with_sigpipe_ignored_exits_0) {
  run_options o;
  o.stdout_to = output::reader_gone;
  o.ignore_sigpipe = true;
  const auto r = run({CMD_TEST_COMMAND}, o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
}

struct fd_case {
  std::vector<int> closed;
  // Only a prefix is compared, since a pipe's name goes on with a number that differs from run to
  // run.
  std::string expected;  // the probe's report up to the first pipe it names
};

// The leading 3 covers descriptors the prefix does not reach. With 0 and 2 closed, the expected
// text stops at the pipe on 1, but had 2 stayed free, the probe's own file would have been opened
// as 2.
TEST(start_up, opens_the_null_device_for_closed_standard_descriptors) {
  const fd_case cases[] = {
      {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "3\n/dev/null\n/dev/null\n/dev/null\n"},
      {{STDOUT_FILENO}, "3\n/dev/null\n/dev/null\npipe:"},
      {{STDIN_FILENO, STDERR_FILENO}, "3\n/dev/null\npipe:"},
      {{}, "3\n/dev/null\npipe:"},
  };
  for (const fd_case& c : cases) {
    // The probe reports into a file of its own, because standard output may be among the
    // descriptors closed for the case.
    const temp_file report_file;
    run_options o;
    o.closed_fds = c.closed;
    const auto r = run({CMD_TEST_FD_PROBE, report_file.path()}, o);
    ASSERT_EQ(r.exit_status, 0);
    // The file the program opens gets 3: no standard number was free for it.
    const std::string lines = read_all(report_file.path());
    EXPECT_TRUE(lines.starts_with(c.expected)) << lines;
  }
}

// The program headers of the command.
std::vector<Elf64_Phdr> program_headers() {
  const std::string image = read_all(CMD_TEST_COMMAND);
  Elf64_Ehdr header{};
  EXPECT_GE(image.size(), sizeof header);
  // An EXPECT only records the failure and goes on, and an ASSERT cannot be used in a function
  // that returns a value, so the return before reading out of bounds is written out.
  if (image.size() < sizeof header) return {};
  std::memcpy(&header, image.data(), sizeof header);
  EXPECT_EQ(std::string_view(image.data(), 4), ELFMAG);
  std::vector<Elf64_Phdr> headers(header.e_phnum);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // The step between headers is the one the file states. With a table at 64 and entries of 56
    // bytes, header 2 starts at 64 + 2 * 56 = 176.
    const std::size_t at = header.e_phoff + i * header.e_phentsize;
    EXPECT_LE(at + sizeof(Elf64_Phdr), image.size());
    if (at + sizeof(Elf64_Phdr) > image.size()) return {};
    std::memcpy(&headers[i], image.data() + at, sizeof(Elf64_Phdr));
  }
  return headers;
}

TEST(executable, is_statically_linked_with_a_stack_that_is_not_executable) {
  const std::vector<Elf64_Phdr> headers = program_headers();
  // Without headers the loop below would check nothing.
  ASSERT_FALSE(headers.empty());
  bool stack_seen = false;
  for (const Elf64_Phdr& h : headers) {
    // Sanitized builds link the command dynamically: their runtimes need it.
    if (CMD_TEST_STATIC) {
      EXPECT_NE(h.p_type, PT_INTERP) << "asks for a dynamic loader";
      // A static position-independent executable has a dynamic section but names no loader, so
      // this check rules out more than the one above.
      EXPECT_NE(h.p_type, PT_DYNAMIC) << "has a dynamic section";
    }
    if (h.p_type == PT_GNU_STACK) {
      stack_seen = true;
      EXPECT_EQ(h.p_flags, PF_R | PF_W);
    }
  }
  // The flags are checked only where the header exists, so its absence needs a check of its own.
  EXPECT_TRUE(stack_seen) << "no GNU_STACK header: the stack would be executable";
}

}  // namespace
