/*
 * Helpers with which the tests compare a consumer project on disk with the tree_model kept in
 * memory. Changes go through a consumer, which updates files and model together;
 * expected_dump_of() turns the model into the text that the built program's output must equal.
 * Failures are reported through GoogleTest, so a caller of a void helper needs
 * ASSERT_NO_FATAL_FAILURE to stop when it fails.
 */
#include "consumer.hpp"

#include <fcntl.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace builtin_tree::testing {

// A file that cannot be opened fails the test without ending it, and the result is then empty.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that a failure to flush the last bytes shows in the stream's
  // state.
  out.close();
  ASSERT_TRUE(out) << path;
}

std::string printed(const run_result& r) {
  return "exit status " + std::to_string(r.exit_status) + ", signal " + std::to_string(r.signal) +
         "\n--- stdout:\n" + r.out + "\n--- stderr:\n" + r.err;
}

// Where stat fails, the test fails and the zeroed time is returned.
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

void make_newer(const fs::path& path, const fs::path& output) {
  // Up to 500 waits of 10 ms, about five seconds in all; a path that is already newer is left
  // untouched.
  for (int i = 0; i < 500 && !newer(mtime_of(path), mtime_of(output)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Null times set the file to the current time.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0) << path;
  }
  ASSERT_TRUE(newer(mtime_of(path), mtime_of(output))) << path;
}

std::vector<std::string> elements(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // For "data/sub", the first pass takes 4 characters from 0. The second finds no slash, and
    // npos - 5 is more than what is left, so substr takes "sub" to the end.
    out.push_back(path.substr(start, slash - start));
    if (slash == npos) return out;
    start = slash + 1;
  }
}

std::string replaced(std::string text, std::string_view part, std::string_view by) {
  // The search goes on after the inserted text, so a `by` that contains `part` is not replaced
  // again. `part` must not be empty, or the loop would not end.
  for (std::size_t at = text.find(part); at != npos; at = text.find(part, at + by.size())) {
    text.replace(at, part.size(), by);
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  builtin_tree::sha256 digest{};
  unsigned int size = 0;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): OpenSSL's byte type
  auto* out = reinterpret_cast<unsigned char*>(digest.bytes.data());
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(size, digest.bytes.size());
  return digest.hex();
}

void expect_prints(const std::vector<std::string>& argv, const std::string& expected) {
  const run_result r = run(argv);
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
}

std::vector<std::string> split(const std::string& text, char separator) {
  // Starts with one empty piece: "a::b" gives "a", "" and "b", and an empty text gives one empty
  // piece.
  std::vector<std::string> out(1);
  for (const char c : text) {
    if (c == separator) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string on_path(const std::string& program) {
  // A name with a slash is not looked up on PATH, only checked for existence.
  if (program.find('/') != std::string::npos) return fs::exists(program) ? program : "";
  const char* path = std::getenv("PATH");
  for (const std::string& dir : split(path == nullptr ? "" : path, ':')) {
    if (!dir.empty() && fs::exists(fs::path(dir) / program))
      return (fs::path(dir) / program).string();
  }
  return "";
}

std::vector<build_way> build_ways(int one_step, int by_steps) {
  return {{"ninja", generator::ninja, one_step},
          {"unix_makefiles", generator::makefiles, one_step},
          {"ninja_by_steps", generator::ninja, by_steps},
          {"unix_makefiles_by_steps", generator::makefiles, by_steps}};
}

std::string expected_dump_of(const tree_model& tree, std::string_view top, bool digests) {
  std::string out;
  // The map compares paths element by element, so a directory's entries directly follow it: "a",
  // "a/b", "a.txt". Compared as plain strings, "a.txt" would come before "a/b", since '.' sorts
  // before '/'.
  for (const auto& [path_elements, content] : tree) {
    if (path_elements.front() != top) continue;
    std::string path;
    for (const std::string& e : path_elements) path += (path.empty() ? "" : "/") + e;
    if (content) {
      out += escaped(path) + " " + std::to_string(content->size()) + " " + escaped(*content) +
             (digests ? " sha256 " + sha256_hex(*content) : "") + "\n";
    } else {
      out += escaped(path + "/") + "\n";
    }
  }
  return out;
}

std::vector<unseen_rewrite> unseen_rewrites() {
  // The file's bytes now, each of them changed, so that its size stays.
  const auto flipped = [](const consumer& c, const std::string& path) {
    std::string bytes = c.tree().at(elements(path)).value_or("");
    // Flipping the lowest bit changes every byte, 'B' to 'C' for instance. An empty file would
    // stay as it is.
    for (char& b : bytes) b = static_cast<char>(b ^ 1);
    return bytes;
  };
  return {
      {"renamed over with an older time (rsync -a, tar x, cp -p then mv)",
       [](consumer& c, const std::string& path) {
         // The suffix makes the new content nine bytes longer, so the size differs as well as the
         // time.
         const std::string old = c.tree().at(elements(path)).value_or("");
         ASSERT_NO_FATAL_FAILURE(c.replace_with_older(path, old + " replaced"));
       }},
      {"written in place with an older time (cp -p onto it, unzip -o, rsync -a --inplace)",
       [flipped](consumer& c, const std::string& path) {
         ASSERT_NO_FATAL_FAILURE(c.rewrite_in_place(path, flipped(c, path), long_ago));
       }},
      {"written in place, its time put back (an edit, then touch -r)",
       [flipped](consumer& c, const std::string& path) {
         ASSERT_NO_FATAL_FAILURE(c.rewrite_in_place(path, flipped(c, path), std::nullopt));
       }},
  };
}

void consumer::write_numbered(int n) {
  for (int i = 0; i < n; ++i) {
    ASSERT_NO_FATAL_FAILURE(write("data/f" + std::to_string(i), std::to_string(i)));
  }
}

void consumer::expect_first_build(const fs::path& build) const {
  ASSERT_NO_FATAL_FAILURE(configure_and_build(build));
  ASSERT_NO_FATAL_FAILURE(expect_dump(build));
  ASSERT_NO_FATAL_FAILURE(expect_no_work(build));
}

// Changes add up: each starts from the tree that the one before it left. The `seen` path is made
// newer before `check` runs, so that a build in it can notice the change by time.
void consumer::after_each(const std::vector<change>& changes, const fs::path& output,
                          const std::function<void()>& check) {
  for (const change& c : changes) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(c.make(*this));
    ASSERT_NO_FATAL_FAILURE(make_newer_than(c.seen, {output}));
    ASSERT_NO_FATAL_FAILURE(check());
  }
}

void consumer::expect_each_rebuild(const fs::path& build, const std::vector<change>& changes) {
  after_each(changes, generated(build), [&] { ASSERT_NO_FATAL_FAILURE(expect_rebuild(build)); });
}

}  // namespace builtin_tree::testing
