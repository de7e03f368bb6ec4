// The compressed forms laid in beside each file's content
// (layout/compress/, layout/contents.cpp), read back through
// entry::encoded() and decompressed by other implementations: Python's gzip
// and brotli modules and the zstd command (support/decompress.py).
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "missing.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using builtin_tree::testing::dump_of;
using builtin_tree::testing::generator;
using builtin_tree::testing::link;
using builtin_tree::testing::make_dir;
using builtin_tree::testing::missing_decoders;
using builtin_tree::testing::missing_encodings;
using builtin_tree::testing::read_file;
using builtin_tree::testing::run;
using builtin_tree::testing::run_result;
using builtin_tree::testing::scratch;
using builtin_tree::testing::steps;
using builtin_tree::testing::write_file;

const std::string decompress = BUILTIN_TREE_TESTS_DIR "/support/decompress.py";

// Files that compress (a large one, which crosses the copy's buffer, a
// small one, and one of a multiple of 16 bytes, whose forms' records start
// right after its 0 byte's padding), one that all but gzip make smaller,
// and files that no encoding makes smaller: one byte, bytes that look
// random, and nothing.
const std::map<std::string, std::string>& files() {
  static const std::map<std::string, std::string> made = [] {
    std::map<std::string, std::string> out;
    std::string large;
    for (int i = 0; large.size() < (2U << 20U) + 5; ++i) large += std::to_string(i) + " ";
    out["d/large.txt"] = large;
    std::string small;
    while (small.size() < 300) small += "<p>hello, tree</p>\n";
    out["d/small.html"] = small;
    std::string sixteen;
    while (sixteen.size() < 320) sixteen += "<li>item</li>\n";
    out["d/sixteen.html"] = sixteen.substr(0, 320);
    // gzip's header and trailer alone take 18 of its 24 bytes.
    out["d/sub/short"] = "abcabcabcabcabcabcabcabc";
    out["d/sub/tiny"] = "a";
    std::string noise;
    std::uint64_t state = 0x9E3779B97F4A7C15U;
    while (noise.size() < 4096) {
      state ^= state << 13U;
      state ^= state >> 7U;
      state ^= state << 17U;
      noise += static_cast<char>(state & 0xFFU);
    }
    out["d/sub/noise"] = noise;
    out["d/sub/empty"] = "";
    return out;
  }();
  return made;
}

// Whether `err` holds nothing but the lines of a step that compresses for
// long (layout/compress/progress.hpp), as a slow machine may print them.
bool only_progress_lines(const std::string& err) {
  static const std::regex line(
      "builtin-tree-gen: compressing [^\n]+: [0-9,]+ of [0-9,]+ files?, [0-9,]+\\.[0-9] of "
      "[0-9,]+\\.[0-9] MB(, more to read)?");
  std::istringstream lines(err);
  std::string l;
  while (std::getline(lines, l)) {
    if (!std::regex_match(l, line)) return false;
  }
  return true;
}

// The encodings of which the generator lays a form of the file at `path` in,
// where asked.
std::vector<std::string> smaller_forms(const std::string& path) {
  if (path == "d/large.txt" || path == "d/small.html" || path == "d/sixteen.html") {
    return {"gzip", "br", "zstd"};
  }
  if (path == "d/sub/short") return {"br", "zstd"};
  return {};
}

struct form {
  std::string encoding;
  std::uint64_t size = 0;
  std::string digest;  // "-" without
};

// forms_t's lines: each file's number and forms, by its path.
std::map<std::string, std::pair<std::string, std::vector<form>>> forms_of(const std::string& out) {
  std::map<std::string, std::pair<std::string, std::vector<form>>> by_path;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string number;
    std::string path;
    words >> number >> path;
    std::vector<form> forms;
    form f;
    while (words >> f.encoding >> f.size >> f.digest) forms.push_back(f);
    by_path[path.substr(1, path.size() - 2)] = {number, forms};
  }
  return by_path;
}

// Each way of laying a tree in with forms: their forms are those asked, of
// the files that compress, in the encodings' order, each smaller than
// its file, decompressing to it, with its own digest where asked; and the
// contents and their digests are as without forms.
TEST(compress, lays_in_each_smaller_form_of_each_file) {
  const std::vector<std::string> all{"gzip", "br", "zstd"};
  if (const std::string missing = missing_encodings(all); !missing.empty()) GTEST_SKIP() << missing;
  if (const std::string missing = missing_decoders(all); !missing.empty()) GTEST_SKIP() << missing;
  struct way {
    std::string name;
    std::vector<std::string> options;  // besides --compress
    std::vector<std::string> encodings;
    bool by_steps;
  };
  const std::vector<way> ways{
      {"one step, every encoding, with digests",
       {"--digest", "sha256"},
       {"gzip", "br", "zstd"},
       false},
      {"by steps, every encoding, with digests",
       {"--digest", "sha256"},
       {"gzip", "br", "zstd"},
       true},
      {"one step, gzip and zstd given the other way round", {}, {"zstd", "gzip"}, false},
      {"by steps, br alone", {}, {"br"}, true},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.name);
    const scratch s;
    make_dir(s.path("in"));
    make_dir(s.path("in/d"));
    make_dir(s.path("in/d/sub"));
    make_dir(s.path("out"));
    make_dir(s.path("forms"));
    for (const auto& [path, content] : files()) write_file(s.path("in/" + path), content);
    std::vector<std::string> options = w.options;
    for (const std::string& e : w.encodings) options.insert(options.end(), {"--compress", e});
    const auto lay = [&](const std::vector<std::string>& with, const std::string& object) {
      if (w.by_steps) {
        run_result r = steps{s, {"d"}, 2, with}.all();
        if (r.exit_status != 0) return r;
        return run({"/bin/mv", s.path("out/steps.o"), object});
      }
      std::vector<std::string> argv{generator, "--variable", "t",         "--output",
                                    object,    "--base",     s.path("in")};
      argv.insert(argv.end(), with.begin(), with.end());
      argv.emplace_back("d");
      return run(argv);
    };
    const run_result plain = lay(w.options, s.path("out/plain.o"));
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const run_result compressed = lay(options, s.path("out/forms.o"));
    ASSERT_EQ(compressed.exit_status, 0) << compressed.err;
    EXPECT_TRUE(only_progress_lines(compressed.err)) << compressed.err;
    EXPECT_EQ(dump_of(s, s.path("out/forms.o")).out, dump_of(s, s.path("out/plain.o")).out);

    const run_result linked =
        link({BUILTIN_TREE_FORMS_T, s.path("out/forms.o")}, s.path("forms_t"));
    ASSERT_EQ(linked.exit_status, 0) << linked.err;
    const run_result listed = run({s.path("forms_t"), s.path("forms")});
    ASSERT_EQ(listed.exit_status, 0) << listed.err << listed.out;
    const auto found = forms_of(listed.out);
    ASSERT_EQ(found.size(), files().size()) << listed.out;
    for (const auto& [path, content] : files()) {
      SCOPED_TRACE(path);
      const auto& [number, forms] = found.at(path);
      std::vector<std::string> expected;
      for (const std::string& e : smaller_forms(path)) {
        if (std::find(w.encodings.begin(), w.encodings.end(), e) != w.encodings.end()) {
          expected.push_back(e);
        }
      }
      std::vector<std::string> encodings;
      for (const form& f : forms) encodings.push_back(f.encoding);
      ASSERT_EQ(encodings, expected) << listed.out;
      for (const form& f : forms) {
        SCOPED_TRACE(f.encoding);
        const std::string file = s.path("forms/" + number + "." + f.encoding);
        EXPECT_LT(f.size, content.size());
        EXPECT_EQ(read_file(file).size(), f.size);
        const run_result back = run({"/usr/bin/python3", decompress, f.encoding, file});
        ASSERT_EQ(back.exit_status, 0) << back.err;
        EXPECT_TRUE(back.out == content) << "decompresses to " << back.out.size() << " bytes";
        if (w.options.empty()) {
          EXPECT_EQ(f.digest, "-");
        } else {
          const run_result sum = run({"/usr/bin/sha256sum", file});
          ASSERT_EQ(sum.exit_status, 0) << sum.err;
          EXPECT_EQ(f.digest, sum.out.substr(0, 64));
        }
      }
    }
  }
}

// The processors that this test may run on, and so the generator.
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The forms are made on every core the generator may run on, each file's
// on a thread of its own, and laid out in the order of the files: the
// object is the same on one processor (taskset -c 0) as on all, in one step
// and by a shard, for files of many sizes, empty and incompressible ones
// among them, and larger ones last and first.
TEST(compress, the_object_is_the_same_on_one_processor_as_on_every_one) {
  const std::vector<std::string> all{"gzip", "br", "zstd"};
  if (const std::string missing = missing_encodings(all); !missing.empty()) GTEST_SKIP() << missing;
  if (!std::filesystem::exists("/usr/bin/taskset")) {
    GTEST_SKIP() << "needs taskset (Debian: util-linux)";
  }
  if (usable_cores() < 2) GTEST_SKIP() << "needs more than one processor";
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("out"));
  for (int i = 0; i < 40; ++i) {
    std::string content;
    const int lines = i % 7 == 0 ? 0 : (i * 37) % 400 + (i == 1 || i == 38 ? 20000 : 0);
    for (int line = 0; line < lines; ++line) content += std::to_string(line * i) + " of a file\n";
    if (i % 9 == 4) content = files().at("d/sub/noise");
    write_file(s.path("in/d/f" + std::to_string(100 + i)), content);
  }
  const std::vector<std::string> options{"--compress", "gzip", "--compress", "br",
                                         "--compress", "zstd", "--digest",   "sha256"};
  std::vector<std::string> one_step{generator, "--variable", "t", "--base", s.path("in")};
  one_step.insert(one_step.end(), options.begin(), options.end());
  const std::vector<std::string> pinned{"/usr/bin/taskset", "-c", "0"};
  const auto lay = [&](const std::vector<std::string>& before, const std::string& object) {
    std::vector<std::string> argv = before;
    argv.insert(argv.end(), one_step.begin(), one_step.end());
    argv.insert(argv.end(), {"--output", object, "d"});
    const run_result r = run(argv);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(only_progress_lines(r.err)) << r.err;
    return read_file(object);
  };
  const std::string everywhere = lay({}, s.path("out/all.o"));
  const std::string on_one = lay(pinned, s.path("out/one.o"));
  EXPECT_FALSE(everywhere.empty());
  EXPECT_TRUE(everywhere == on_one);

  const steps by_steps{s, {"d"}, 1, options};
  ASSERT_EQ(by_steps.walk().exit_status, 0);
  std::vector<std::string> shard{generator, "--shard", s.path("out/p.0/list")};
  std::string shard_everywhere;
  for (const bool one : {false, true}) {
    // Nothing kept from the last run.
    std::filesystem::remove(s.path("out/p.0/list.contents"));
    std::filesystem::remove(s.path("out/p.0/list.index"));
    std::vector<std::string> argv = one ? pinned : std::vector<std::string>{};
    argv.insert(argv.end(), shard.begin(), shard.end());
    const run_result r = run(argv);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string contents = read_file(s.path("out/p.0/list.contents"));
    if (!one) shard_everywhere = contents;
    EXPECT_TRUE(contents == shard_everywhere);
  }
  const run_result object = by_steps.object();
  ASSERT_EQ(object.exit_status, 0) << object.err;
  EXPECT_EQ(dump_of(s, s.path("out/steps.o")).out, dump_of(s, s.path("out/all.o")).out);
}

// A file larger than the 8 MiB window that HTTP's zstd decoders are asked
// to take has a form that a decoder held to 8 MiB of window reads.
TEST(compress, a_zstd_form_needs_no_window_above_8_mib) {
  if (const std::string missing = missing_encodings({"zstd"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = missing_decoders({"zstd"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("forms"));
  std::string large;
  for (std::uint64_t i = 0; large.size() < (9U << 20U); ++i) {
    large += std::to_string(i * 7919 % 100003) + "\n";
  }
  write_file(s.path("in/d/large.txt"), large);
  const run_result made = run({generator, "--variable", "t", "--output", s.path("t.o"), "--base",
                               s.path("in"), "--compress", "zstd", "d"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const run_result linked = link({BUILTIN_TREE_FORMS_T, s.path("t.o")}, s.path("forms_t"));
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  const run_result listed = run({s.path("forms_t"), s.path("forms")});
  ASSERT_EQ(listed.exit_status, 0) << listed.err << listed.out;
  const run_result back = run({"/usr/bin/zstd", "-d", "-q", "-c", "-M8MB", s.path("forms/0.zstd")});
  ASSERT_EQ(back.exit_status, 0) << back.err;
  EXPECT_TRUE(back.out == large) << "decompresses to " << back.out.size() << " bytes";
}

}  // namespace
