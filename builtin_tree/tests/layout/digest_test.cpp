// The digests laid in beside each file's content (layout/digest/).
#include <gtest/gtest.h>

#include <string>

#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "process.hpp"
#include "scratch.hpp"
#include "tests/consumers/dump.hpp"  // escaped(), as dump_t prints paths and contents

namespace {

using namespace builtin_tree::testing;

using namespace std::string_literals;

// With --digest sha256 each file's digest lies before its content, in one
// run and by steps alike, and the contents are as without it. The digests
// are checked against coreutils' sha256sum; the large file crosses the
// copy's buffer more than once.
TEST(digest, lays_in_each_files_sha256_when_asked) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  make_dir(s.path("in/d"));
  make_dir(s.path("in/d/sub"));
  write_file(s.path("in/d/abc"), "abc");
  write_file(s.path("in/d/empty"), "");
  std::string large;
  for (int i = 0; large.size() < (3U << 20U) + 5; ++i) large += std::to_string(i);
  write_file(s.path("in/d/sub/large"), large);
  const run_result plain = run({generator, "--variable", "t", "--output", s.path("out/plain.o"),
                                "--base", s.path("in"), "d"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const run_result one = run({generator, "--variable", "t", "--output", s.path("out/one.o"),
                              "--digest", "sha256", "--base", s.path("in"), "d"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  const steps by_steps{s, {"d"}, 2, {"--digest", "sha256"}};
  const run_result r = by_steps.all();
  ASSERT_EQ(r.exit_status, 0) << r.err;

  std::string without;
  std::string with;
  for (const char* file : {"d/abc", "d/empty", "d/sub/large"}) {
    const std::string path = s.path("in/") + file;
    const run_result sum = run({"/usr/bin/sha256sum", path});
    ASSERT_EQ(sum.exit_status, 0) << sum.err;
    const std::string content = read_file(path);
    std::string line =
        escaped(file) + " " + std::to_string(content.size()) + " " + escaped(content);
    without += line + "\n";
    with += line + " sha256 " + sum.out.substr(0, 64) + "\n";
    if (file == "d/empty"s) {
      without += "\"d/sub/\"\n";
      with += "\"d/sub/\"\n";
    }
  }
  EXPECT_EQ(dumped(s, s.path("out/plain.o")), "\"d/\"\n" + without);
  EXPECT_EQ(dumped(s, s.path("out/one.o")), "\"d/\"\n" + with);
  EXPECT_EQ(dumped(s, s.path("out/steps.o")), "\"d/\"\n" + with);
}

}  // namespace
