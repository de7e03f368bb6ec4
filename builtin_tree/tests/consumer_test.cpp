// Builds the consumer project in tests/consumer/ as a user would: a copy in a
// fresh directory with its own data/ tree, configured with Ninja. Checks what
// its `dump` prints, that the next build picks up each kind of change below
// data/ without re-running CMake, that a build with nothing changed does
// nothing, and that the output does not depend on the build directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using builtin_tree::testing::run;
using builtin_tree::testing::run_result;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out) << path;
}

// As dump escapes paths and contents.
std::string escaped(std::string_view bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += digits[c >> 4U];
      out += digits[c & 15U];
    }
  }
  return out + "\"";
}

std::string printed(const run_result& r) {
  return "exit status " + std::to_string(r.exit_status) + ", signal " +
         std::to_string(r.signal) + "\n--- stdout:\n" + r.out + "\n--- stderr:\n" + r.err;
}

timespec mtime_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

bool newer(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// File systems may keep times as coarse as whole seconds, so a change made
// soon after a build can carry the same time as that build's output and go
// unseen. Touches `path` until it is newer than `output`. Never sets a time
// ahead of the clock: the next build's output would then be older than its
// input, and a build after it would not be a no-op.
void make_newer(const fs::path& path, const fs::path& output) {
  for (int i = 0; i < 500 && !newer(mtime_of(path), mtime_of(output)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0) << path;
  }
  ASSERT_TRUE(newer(mtime_of(path), mtime_of(output))) << path;
}

std::vector<std::string> elements(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// A copy of the consumer project in a fresh directory under /tmp, removed
// with the object, and the tree that its data/ should hold. Paths given to
// the members are relative to the project, "data/...".
class consumer {
 public:
  consumer() {
    std::string dir = "/tmp/builtin_tree_consumer.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = dir;
    fs::copy(BUILTIN_TREE_CONSUMER_DIR, source(), fs::copy_options::recursive);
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

  // What dump should print: each directory's entries in byte order of their
  // names, each directory followed by its own entries.
  [[nodiscard]] std::string expected_dump() const {
    std::string out;
    for (const auto& [path_elements, content] : tree_) {
      std::string path;
      for (const std::string& e : path_elements) path += (path.empty() ? "" : "/") + e;
      if (content) {
        out += escaped(path) + " " + std::to_string(content->size()) + " " +
               escaped(*content) + "\n";
      } else {
        out += escaped(path + "/") + "\n";
      }
    }
    return out;
  }

  void configure(const fs::path& build) const {
    const run_result r = run({BUILTIN_TREE_CMAKE, "-S", source().string(), "-B",
                              build.string(), "-G", "Ninja",
                              "-DCMAKE_MAKE_PROGRAM=" BUILTIN_TREE_NINJA,
                              "-DCMAKE_CXX_COMPILER=" BUILTIN_TREE_CXX,
                              "-DBUILTIN_TREE_DIR=" BUILTIN_TREE_SOURCE_DIR,
                              "-DCMAKE_BUILD_TYPE=Release"});
    ASSERT_EQ(r.exit_status, 0) << printed(r);
  }

  [[nodiscard]] static run_result build(const fs::path& build) {
    return run({BUILTIN_TREE_CMAKE, "--build", build.string()});
  }

  void configure_and_build(const fs::path& build) const {
    ASSERT_NO_FATAL_FAILURE(configure(build));
    const run_result r = consumer::build(build);
    ASSERT_EQ(r.exit_status, 0) << printed(r);
  }

  // Runs the built dump and compares its output with the tree.
  void expect_dump(const fs::path& build) const {
    const run_result r = run({(build / "dump").string()});
    ASSERT_EQ(r.exit_status, 0) << printed(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_dump());
  }

  // The output a change must be newer than to be seen.
  [[nodiscard]] static fs::path generated(const fs::path& build) {
    return build / "builtin_tree_embed" / "dump" / "data.cpp";
  }

  void make_seen(const std::string& path, const fs::path& build) const {
    ASSERT_NO_FATAL_FAILURE(make_newer(source() / path, generated(build)));
  }

 private:
  fs::path root_;
  // Path elements, and a file's content or none for a directory.
  std::map<std::vector<std::string>, std::optional<std::string>> tree_;
};

// A build with nothing changed: Ninja finds nothing to do. Its explanations
// of what it would do instead go to standard error.
void expect_no_work(const fs::path& build) {
  const run_result r = run({BUILTIN_TREE_NINJA, "-C", build.string(), "-n", "-d", "explain"});
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_NE(r.out.find("ninja: no work to do."), std::string::npos) << printed(r);
}

// The build after a change: it shows the change, does not re-run CMake, and
// leaves nothing to do.
void expect_rebuild(const consumer& c, const fs::path& build) {
  const fs::path build_ninja = build / "build.ninja";
  const timespec configured = mtime_of(build_ninja);
  const run_result r = consumer::build(build);
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(r.out.find("Re-running CMake"), std::string::npos) << r.out;
  EXPECT_TRUE(same_time(mtime_of(build_ninja), configured)) << "build.ninja was regenerated";
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  ASSERT_NO_FATAL_FAILURE(expect_no_work(build));
}

TEST(embed, dump_shows_the_tree_exactly_as_created) {
  consumer c;
  c.write("data/readme.txt", "hello, world\n");
  c.write("data/.hidden", "dot\n");
  c.write("data/empty", "");
  c.make_dir("data/sub");
  c.write("data/sub/notes.md", "# notes\n");
  c.make_dir("data/sub/empty_dir");
  c.make_dir("data/sub/deeper");
  c.write("data/sub/deeper/leaf.bin", std::string("\x00\xff\x7f", 3));
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));

  const run_result r = run({(build / "dump").string()});
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(r.out,
            "\"data/\"\n"
            "\"data/.hidden\" 4 \"dot\\x0a\"\n"
            "\"data/empty\" 0 \"\"\n"
            "\"data/readme.txt\" 13 \"hello, world\\x0a\"\n"
            "\"data/sub/\"\n"
            "\"data/sub/deeper/\"\n"
            "\"data/sub/deeper/leaf.bin\" 3 \"\\x00\\xff\\x7f\"\n"
            "\"data/sub/empty_dir/\"\n"
            "\"data/sub/notes.md\" 8 \"# notes\\x0a\"\n");
  EXPECT_EQ(r.err, "");
}

TEST(rebuild, each_change_is_picked_up_without_reconfigure) {
  consumer c;
  c.write("data/a.txt", "alpha\n");
  c.write("data/.dot", "dot\n");
  c.write("data/empty", "");
  c.make_dir("data/sub");
  c.write("data/sub/b.txt", "bravo\n");
  c.make_dir("data/sub/deeper");
  c.write("data/sub/deeper/c.txt", "charlie\n");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  ASSERT_NO_FATAL_FAILURE(expect_no_work(build));

  {
    SCOPED_TRACE("a file changes content, keeping its size");
    c.write("data/sub/deeper/c.txt", "CHARLIE\n");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data/sub/deeper/c.txt", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a file is added");
    c.write("data/sub/added.txt", "added\n");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data/sub", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a file is removed");
    c.remove("data/a.txt");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("an empty sub-directory is added");
    c.make_dir("data/new_dir");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a file is added to the new sub-directory");
    c.write("data/new_dir/inner.txt", "inner\n");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data/new_dir", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a sub-directory with a tree below it is removed");
    c.remove("data/sub");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
}

// The depfile names paths it cannot spell through symbolic links, and spells
// a space with an escape; rebuilds must stay right and lazy through both.
TEST(rebuild, names_a_depfile_cannot_spell_are_tracked_too) {
  const std::string odd_dir = "data/dir $:#\\ \"\n";
  consumer c;
  c.write("data/plain.txt", "plain\n");
  c.write("data/new\nline", "nl");
  c.write("data/dollar$", "dollar");
  c.write("data/colon:", "colon");
  c.write("data/hash#", "hash");
  c.write("data/back\\slash", "backslash");
  c.write("data/a space", "space");
  c.write("data/quote\"d", "quote");
  c.write("data/percent%", "percent");
  c.make_dir(odd_dir);
  c.write(odd_dir + "/inner.txt", "inner\n");
  c.make_dir(odd_dir + "/deeper");
  c.write(odd_dir + "/deeper/leaf", "leaf");
  const fs::path build = c.build_dir("build");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(build));
  ASSERT_NO_FATAL_FAILURE(expect_no_work(build));

  {
    SCOPED_TRACE("a file with a newline in its name changes, keeping its size");
    c.write("data/new\nline", "NL");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data/new\nline", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a file with a space in its name changes, keeping its size");
    c.write("data/a space", "SPACE");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data/a space", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a file below the odd directory changes, keeping its size");
    c.write(odd_dir + "/deeper/leaf", "LEAF");
    ASSERT_NO_FATAL_FAILURE(c.make_seen(odd_dir + "/deeper/leaf", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a file is added to the odd directory");
    c.write(odd_dir + "/added#", "added");
    ASSERT_NO_FATAL_FAILURE(c.make_seen(odd_dir, build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a file with a backslash in its name is removed");
    c.remove("data/back\\slash");
    ASSERT_NO_FATAL_FAILURE(c.make_seen("data", build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
  {
    SCOPED_TRACE("a directory below the odd directory is removed");
    c.remove(odd_dir + "/deeper");
    ASSERT_NO_FATAL_FAILURE(c.make_seen(odd_dir, build));
    ASSERT_NO_FATAL_FAILURE(expect_rebuild(c, build));
  }
}

TEST(build, output_is_byte_identical_in_two_build_directories) {
  consumer c;
  c.write("data/a.txt", "alpha\n");
  c.write("data/odd $:#\n", "odd");
  c.make_dir("data/sub");
  c.write("data/sub/bytes.bin", std::string("\x00\x01\xfe\xff", 4));
  c.make_dir("data/sub/empty_dir");
  const fs::path first = c.build_dir("build-1");
  const fs::path second = c.build_dir("build-2");
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(first));
  ASSERT_NO_FATAL_FAILURE(c.configure_and_build(second));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(first));
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(second));

  const std::string source_1 = read_whole(consumer::generated(first));
  const std::string source_2 = read_whole(consumer::generated(second));
  EXPECT_FALSE(source_1.empty());
  EXPECT_EQ(source_1, source_2);
  const std::string program_1 = read_whole(first / "dump");
  const std::string program_2 = read_whole(second / "dump");
  EXPECT_FALSE(program_1.empty());
  // Compared whole rather than printed: a binary diff is no help.
  EXPECT_TRUE(program_1 == program_2)
      << "dump differs: " << program_1.size() << " and " << program_2.size() << " bytes";
}

}  // namespace
