// Consumer projects as a user would make and build them: a copy of one of
// consumers/ with the shared dump program, its own data/ tree, and the builds
// of it, for the tests that build whole projects.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_CONSUMER_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_CONSUMER_HPP

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "process.hpp"
#include "tests/consumers/dump.hpp"  // escaped(), as dump prints paths and contents

namespace builtin_tree::testing {

namespace fs = std::filesystem;

constexpr auto npos = std::string::npos;

// For the consumers that take builtin_tree/ from its sources.
inline const std::string our_sources = "-DBUILTIN_TREE_DIR=" BUILTIN_TREE_SOURCE_DIR;

// The repository that holds builtin_tree/.
inline fs::path repository() { return fs::path(BUILTIN_TREE_SOURCE_DIR).parent_path(); }

[[nodiscard]] std::string read_whole(const fs::path& path);
void write_whole(const fs::path& path, std::string_view bytes);

// How a program ended and what it printed, for a failure message.
[[nodiscard]] std::string printed(const run_result& r);

[[nodiscard]] timespec mtime_of(const fs::path& path);
[[nodiscard]] bool newer(const timespec& a, const timespec& b);
[[nodiscard]] bool same_time(const timespec& a, const timespec& b);

// File systems may keep times as coarse as whole seconds, so a change made
// soon after a build can carry the same time as that build's output and go
// unseen. Touches `path` until it is newer than `output`. Never sets a time
// ahead of the clock: the next build's output would then be older than its
// input, and a build after it would not be a no-op.
void make_newer(const fs::path& path, const fs::path& output);

// The elements of a slash-separated path.
[[nodiscard]] std::vector<std::string> elements(const std::string& path);

// The pieces of `text` between each `separator`.
[[nodiscard]] std::vector<std::string> split(const std::string& text, char separator);

// Where `program` is, on PATH or as given; empty when nowhere.
[[nodiscard]] std::string on_path(const std::string& program);

// `text` with every occurrence of `part` replaced by `by`.
[[nodiscard]] std::string replaced(std::string text, std::string_view part, std::string_view by);

// The SHA-256 of `bytes` in hexadecimal, by OpenSSL's libcrypto.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// Runs a program and checks that it succeeds printing exactly `expected`.
void expect_prints(const std::vector<std::string>& argv, const std::string& expected);

// The CMake generator a consumer project is configured with.
enum class generator { ninja, makefiles, ninja_multi_config };

// A way to build a consumer project: its CMake generator, and how many files
// data/ holds, so that the tree is laid in by one step or by steps.
struct build_way {
  std::string name;
  generator g;
  int files;  // more than 256 take the steps
};

// Ninja and Unix Makefiles, each with `one_step` files and with `by_steps`
// files: "ninja", "unix_makefiles", "ninja_by_steps" and
// "unix_makefiles_by_steps".
[[nodiscard]] std::vector<build_way> build_ways(int one_step, int by_steps);

// A tree as dump shows it: path elements, and a file's content or none for
// a directory.
using tree_model = std::map<std::vector<std::string>, std::optional<std::string>>;

// What dump should print of the directory `top` of `tree`: each directory's
// entries in byte order of their names, each directory followed by its own
// entries, each file with its SHA-256 where `digests`.
[[nodiscard]] std::string expected_dump_of(const tree_model& tree, std::string_view top,
                                           bool digests = false);

class consumer;

// A change below a tree, under its label: `make` makes it, and `seen` is the
// path that the next build must find newer than the tree's output, the file
// changed or the directory that an entry joins or leaves.
struct change {
  std::string label;
  std::function<void(consumer&)> make;
  std::string seen;
};

// A time long before any build: 2001-01-01.
inline constexpr timespec long_ago{978307200, 0};

// A way to rewrite a file that its time does not show, under its label:
// `make` rewrites the file at a path, as a copy that keeps times or an edit
// whose time is put back does.
struct unseen_rewrite {
  std::string label;
  std::function<void(consumer&, const std::string&)> make;
};

// Renamed over with another size and an older time; written in place, its
// size kept, with an older time; written in place, its size and time kept.
[[nodiscard]] std::vector<unseen_rewrite> unseen_rewrites();

// A copy of consumers/<way>/ and the shared dump program (main.cpp and
// dump.hpp) in a fresh directory under /tmp, removed with the object, and the
// trees that the copy should hold. Paths given to the members are relative to
// the project, "data/...". A project whose build files the docs show, which
// the test writes, may have no directory in consumers/, or only the main.cpp
// that it builds in place of the shared one.
class consumer {
 public:
  // `cmake_args` tell the project where builtin_tree is.
  explicit consumer(const std::string& way, std::vector<std::string> cmake_args = {},
                    generator g = generator::ninja)
      : cmake_args_(std::move(cmake_args)), generator_(g) {
    std::string dir = "/tmp/builtin_tree_consumer.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = dir;
    const fs::path consumers = BUILTIN_TREE_CONSUMERS_DIR;
    fs::create_directory(source());
    if (fs::exists(consumers / way)) {
      fs::copy(consumers / way, source(), fs::copy_options::recursive);
    }
    for (const char* shared : {"main.cpp", "dump.hpp"}) {
      fs::copy_file(consumers / shared, source() / shared, fs::copy_options::skip_existing);
    }
    make_dir("data");
  }
  consumer(const consumer&) = delete;
  consumer& operator=(const consumer&) = delete;
  ~consumer() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] fs::path source() const { return root_ / "source"; }
  [[nodiscard]] fs::path build_dir(std::string_view name) const { return root_ / name; }

  void make_dir(const std::string& path) {
    fs::create_directory(source() / path);
    tree_[elements(path)] = std::nullopt;
  }

  void write(const std::string& path, std::string_view bytes) {
    ASSERT_NO_FATAL_FAILURE(write_whole(source() / path, bytes));
    tree_[elements(path)] = std::string(bytes);
  }

  // Writes data/f0 to data/f<n - 1>, each holding its own number.
  void write_numbered(int n);

  // Replaces a file as rsync -a, cp -p then mv, tar x and unzip do: with
  // another file that carries an older time, renamed over it.
  void replace_with_older(const std::string& path, std::string_view bytes) {
    const fs::path replacement = root_ / "replacement";
    ASSERT_NO_FATAL_FAILURE(write_whole(replacement, bytes));
    const timespec times[2] = {long_ago, long_ago};
    ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0) << replacement;
    fs::rename(replacement, source() / path);
    tree_[elements(path)] = std::string(bytes);
  }

  // Writes a file in place, as cp -p onto it, unzip -o and rsync -a
  // --inplace do, then gives it the time `modified`, or the time it had
  // where that is empty, as an edit followed by touch -r does: the same
  // file, in the same directory, whose time tells nothing.
  void rewrite_in_place(const std::string& path, std::string_view bytes,
                        std::optional<timespec> modified) {
    const fs::path file = source() / path;
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0) << file;
    ASSERT_NO_FATAL_FAILURE(write_whole(file, bytes));
    const timespec times[2] = {before.st_atim, modified.value_or(before.st_mtim)};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    tree_[elements(path)] = std::string(bytes);
  }

  // Renames a file or directory, which keeps its times and its identity.
  void move(const std::string& from, const std::string& to) {
    fs::rename(source() / from, source() / to);
    const std::vector<std::string> old = elements(from);
    const std::vector<std::string> now = elements(to);
    std::map<std::vector<std::string>, std::optional<std::string>> moved;
    for (auto it = tree_.begin(); it != tree_.end();) {
      if (it->first.size() >= old.size() && std::equal(old.begin(), old.end(), it->first.begin())) {
        std::vector<std::string> path = now;
        path.insert(path.end(), it->first.begin() + static_cast<std::ptrdiff_t>(old.size()),
                    it->first.end());
        moved.emplace(std::move(path), std::move(it->second));
        it = tree_.erase(it);
      } else {
        ++it;
      }
    }
    tree_.merge(moved);
  }

  // What the tree holds now: each path, and a file's content or none.
  [[nodiscard]] const tree_model& tree() const { return tree_; }

  // Removes a file, or a directory with everything below it.
  void remove(const std::string& path) {
    fs::remove_all(source() / path);
    const std::vector<std::string> gone = elements(path);
    auto it = tree_.lower_bound(gone);
    while (it != tree_.end() && it->first.size() >= gone.size() &&
           std::equal(gone.begin(), gone.end(), it->first.begin())) {
      it = tree_.erase(it);
    }
  }

  // Replaces the one occurrence of `from` in a file of the project.
  void edit(const std::string& file, std::string_view from, std::string_view to) const {
    std::string text = read_whole(source() / file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, npos) << from << " is not in " << file;
    text.replace(at, from.size(), to);
    ASSERT_NO_FATAL_FAILURE(write_whole(source() / file, text));
  }

  // Adds DIGEST SHA256 to the call in `file` that lays data in, and from
  // now on expects the tree to hold each file's SHA-256.
  void take_digests(const std::string& file) {
    ASSERT_NO_FATAL_FAILURE(edit(file, "VARIABLE data)", "VARIABLE data DIGEST SHA256)"));
    digests_ = true;
  }
  // Expects the tree to hold each file's SHA-256, as the project lays it in.
  void expect_digests() { digests_ = true; }

  // What dump should print of the directory `top` (expected_dump_of()).
  [[nodiscard]] std::string expected_dump(std::string_view top = "data") const {
    return expected_dump_of(tree_, top, digests_);
  }

  // `extra` cache settings for this build alone (-DBUILTIN_TREE_LIVE=ON).
  [[nodiscard]] run_result try_configure(const fs::path& build,
                                         const std::vector<std::string>& extra = {}) const {
    const bool makefiles = generator_ == generator::makefiles;
    const bool multi_config = generator_ == generator::ninja_multi_config;
    std::vector<std::string> argv{
        BUILTIN_TREE_CMAKE,
        "-S",
        source().string(),
        "-B",
        build.string(),
        "-G",
        makefiles      ? "Unix Makefiles"
        : multi_config ? "Ninja Multi-Config"
                       : "Ninja",
        std::string("-DCMAKE_MAKE_PROGRAM=") + (makefiles ? BUILTIN_TREE_MAKE : BUILTIN_TREE_NINJA),
        std::string("-DCMAKE_CXX_COMPILER=") + BUILTIN_TREE_CXX,
        multi_config ? "-DCMAKE_CONFIGURATION_TYPES=Debug;Release" : "-DCMAKE_BUILD_TYPE=Release"};
    // builtin_tree's own objects from the cache that the tests share, where
    // there is one (tests/CMakeLists.txt).
    if (!std::string_view(BUILTIN_TREE_CONSUMER_CACHE).empty()) {
      argv.emplace_back(std::string("-DCMAKE_PROJECT_INCLUDE=") + BUILTIN_TREE_CONSUMER_CACHE);
    }
    argv.insert(argv.end(), cmake_args_.begin(), cmake_args_.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv);
  }

  void configure(const fs::path& build) const {
    const run_result r = try_configure(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
  }

  [[nodiscard]] static run_result build(const fs::path& build) {
    return run({BUILTIN_TREE_CMAKE, "--build", build.string()});
  }
  // The build of one configuration, with a multi-config generator.
  [[nodiscard]] static run_result build(const fs::path& build, const std::string& config) {
    return run({BUILTIN_TREE_CMAKE, "--build", build.string(), "--config", config});
  }

  void configure_and_build(const fs::path& build) const {
    ASSERT_NO_FATAL_FAILURE(configure(build));
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
  }

  // Configures and builds, and expects the dump to show the tree and a build
  // again to do nothing.
  void expect_first_build(const fs::path& build) const;

  // Builds again, CMake's configure included where the project changed,
  // and compares the dump with the tree.
  void build_and_expect_dump(const fs::path& build) const {
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    ASSERT_NO_FATAL_FAILURE(expect_dump(build));
  }

  // Runs the built dump and compares its output with the tree.
  void expect_dump(const fs::path& build) const {
    std::vector<std::string> argv = runner_;
    argv.push_back((build / ("dump" + suffix_)).string());
    if (suffix_.empty()) {
      ASSERT_NO_FATAL_FAILURE(expect_prints(argv, expected_dump()));
      return;
    }
    // A Windows program writes its lines in text mode, ending them CR LF.
    run_result r = run(argv);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    EXPECT_EQ(r.out, expected_dump());
  }

  // Runs the built programs through `runner` (an emulator), named with
  // `suffix` (".exe" for Windows).
  void run_through(std::vector<std::string> runner, std::string suffix) {
    runner_ = std::move(runner);
    suffix_ = std::move(suffix);
  }

  // The output a change must be newer than to be seen.
  [[nodiscard]] static fs::path generated(const fs::path& build, const std::string& target = "dump",
                                          const std::string& variable = "data") {
    return build / "builtin_tree_embed" / target / (variable + ".o");
  }

  void make_seen(const std::string& path, const fs::path& build) const {
    ASSERT_NO_FATAL_FAILURE(make_newer_than(path, {generated(build)}));
  }

  void make_newer_than(const std::string& path, const std::vector<fs::path>& outputs) const {
    for (const fs::path& output : outputs) {
      ASSERT_NO_FATAL_FAILURE(make_newer(source() / path, output));
    }
  }

  // A build with nothing changed does nothing. Ninja says so, or, for a
  // tree laid in by steps, runs only the look at its files, which finds
  // nothing to do; Make has to build, and says what it does.
  void expect_no_work(const fs::path& build) const {
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    if (generator_ != generator::makefiles) {
      std::istringstream lines(r.out);
      bool looked = false;
      for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with('[')) continue;
        EXPECT_NE(line.find("] Looking at "), npos) << printed(r);
        looked = true;
      }
      if (!looked) {
        EXPECT_NE(r.out.find("ninja: no work to do."), npos) << printed(r);
      }
      return;
    }
    for (const char* work : {"Laying", "Walking", "Reading", "Building", "Linking"}) {
      EXPECT_EQ(r.out.find(work), npos) << printed(r);
    }
  }

  // The build after a change: it does not re-run CMake.
  void rebuild(const fs::path& build) const {
    const bool ninja = generator_ != generator::makefiles;
    const fs::path build_file = build / (ninja ? "build.ninja" : "Makefile");
    const timespec configured = mtime_of(build_file);
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_EQ(r.out.find("Re-running CMake"), npos) << r.out;
    EXPECT_TRUE(same_time(mtime_of(build_file), configured)) << build_file << " was regenerated";
    // Make says what it does, and expect_no_work looks for that. It lays the
    // tree in once.
    if (!ninja) {
      const std::size_t laid = r.out.find("Laying data into dump");
      EXPECT_NE(laid, npos) << r.out;
      EXPECT_EQ(r.out.find("Laying data into dump", laid + 1), npos) << r.out;
    }
  }

  // The build after a change: it shows the change, does not re-run CMake,
  // and leaves nothing to do.
  void expect_rebuild(const fs::path& build) const {
    ASSERT_NO_FATAL_FAILURE(rebuild(build));
    ASSERT_NO_FATAL_FAILURE(expect_dump(build));
    ASSERT_NO_FATAL_FAILURE(expect_no_work(build));
  }

  // Makes each change in turn, under its label, makes its `seen` path newer
  // than `output`, and runs `check`.
  void after_each(const std::vector<change>& changes, const fs::path& output,
                  const std::function<void()>& check);

  // Makes each change in turn, and expects the build after it to show the
  // change, as expect_rebuild does.
  void expect_each_rebuild(const fs::path& build, const std::vector<change>& changes);

 private:
  fs::path root_;
  std::vector<std::string> cmake_args_;
  std::vector<std::string> runner_;
  std::string suffix_;
  generator generator_;
  bool digests_ = false;
  tree_model tree_;
};

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_CONSUMER_HPP
