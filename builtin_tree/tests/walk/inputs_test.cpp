// Whether what a run read may have changed unseen (walk/inputs.cpp):
// a run ends only once a later change would carry a later time than its
// start, and is done again where an input changed within that time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "file_clock.hpp"
#include "generator_run.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using namespace builtin_tree::testing;

// A file system that keeps times to the second, loop-mounted for the test:
// ext4 with 128-byte inodes, as HFS+ keeps them, and FAT and exFAT keep
// them coarser. Unmounted and removed with the scratch directory. Empty
// where this machine cannot mount one (no root, no loop device).
class coarse_mount {
 public:
  explicit coarse_mount(const scratch& s) : dir_(s.path("m")) {
    make_dir(dir_);
    const run_result r = shell(
        "truncate -s 256M '" + s.path("img") + "' && mkfs.ext4 -q -I 128 -F '" + s.path("img") +
        "' 2>/dev/null && mount -o loop '" + s.path("img") + "' '" + dir_ + "'");
    mounted_ = r.exit_status == 0;
    why_ = r.err;
  }
  coarse_mount(const coarse_mount&) = delete;
  coarse_mount& operator=(const coarse_mount&) = delete;
  ~coarse_mount() {
    if (mounted_) static_cast<void>(shell("umount '" + dir_ + "'"));
  }

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why_not() const { return why_; }
  [[nodiscard]] std::string path(std::string_view relative) const {
    return dir_ + "/" + std::string(relative);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// On a file system that keeps times to the second, a file rewritten while
// the run goes on, after the run has read it, carries a time no later than
// the run's start: the run must wait that second out and read it again,
// or the next build misses it for ever. Each round rewrites the small file
// at another point of the run, while a large one is copied after it; after
// each, the object holds the new bytes, or the file is newer than it.
TEST(inputs, a_change_on_a_file_system_with_coarse_times_is_never_missed) {
  const scratch s;
  const coarse_mount m(s);
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a loop file system here: " << m.why_not();
  make_dir(m.path("in"));
  make_dir(m.path("in/d"));
  make_dir(s.path("out"));
  {
    std::ofstream big(m.path("in/d/b.bin"), std::ios::binary);
    const std::string mib(std::size_t{1} << 20U, 'b');
    for (int i = 0; i < 40; ++i) big << mib;
  }
  const std::vector<std::string> argv{
      generator, "--variable", "t",  "--output", s.path("out/t.o"), "--depfile", s.path("out/t.d"),
      "--base",  m.path("in"), "--", "d"};
  write_file(m.path("in/d/a.txt"), "old-0");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run(argv).exit_status, 0);
  const auto took = std::chrono::steady_clock::now() - started;
  constexpr int rounds = 4;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(m.path("in/d/a.txt"), "old-" + std::to_string(round));
    run_result r;
    std::thread generate([&] { r = run(argv); });
    std::this_thread::sleep_for(took * round / (rounds + 1));
    const std::string now = "new-" + std::to_string(round);
    write_file(m.path("in/d/a.txt"), now);
    generate.join();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(s.path("out/t.o")).find(now) != std::string::npos ||
                older(s.path("out/t.o"), m.path("in/d/a.txt")))
        << "the next build would keep the old bytes";
  }
}

}  // namespace
