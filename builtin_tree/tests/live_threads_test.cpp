// A live tree read from many threads while one thread changes its
// directory: every call answers as some state of the directory did, whole,
// and what it returned stays as it was. Built in a live build only, and with
// ThreadSanitizer by the "threads" preset, which holds the live mode's
// locking to account.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "live_threads_tree.hpp"  // declares the tree live_threads

namespace {

namespace fs = std::filesystem;

// The SHA-256 of each content that a.txt holds by turns, by hashlib.
struct known_content {
  std::string_view bytes;
  std::string_view sha256;
};
constexpr known_content contents[] = {
    {"aaaa", "61be55a8e2f6b4e172338bddf184d6dbee29c98853e0a0485ecee7f27b9af0b4"},
    {"bbbbbbbb", "fb398cc690e15ddba43ee811b6c0d3ec190901ad3df377fec9a1f9004b919a06"},
};

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a reader found that no state of the directory held, as text.
struct reader {
  std::vector<std::string_view> read;  // every content a.txt gave, kept
  std::vector<std::string> wrong;
};

void read_all(reader& r, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    const auto [bytes, err] = live_threads.read_file("dir/a.txt");
    if (err) r.wrong.push_back("read_file: " + err->text());
    r.read.push_back(bytes);
    // An entry's content and digest are of one version.
    if (const auto [found, find_err] = live_threads.find("dir/a.txt"); find_err) {
      r.wrong.push_back("find: " + find_err->text());
    } else {
      bool known = false;
      for (const known_content& c : contents) {
        known = known || (found->bytes() == c.bytes && found->digest() != nullptr &&
                          found->digest()->hex() == c.sha256);
      }
      if (!known) r.wrong.push_back("find: " + std::string(found->bytes()));
    }
    // The files that come and go beside it are all the listing may vary by.
    const auto [entries, dir_err] = live_threads.read_dir("dir");
    if (dir_err) r.wrong.push_back("read_dir: " + dir_err->text());
    std::set<std::string_view> names;
    for (const builtin_tree::entry& e : entries) names.insert(e.name());
    if (!names.contains("a.txt") || !names.contains("b.txt")) {
      r.wrong.push_back("read_dir: no a.txt or b.txt");
    }
    std::size_t files = 0;
    if (const auto walk_err = live_threads.walk(
            ".",
            [&](std::string_view, const builtin_tree::entry& e) { files += e.is_dir() ? 0 : 1; })) {
      r.wrong.push_back("walk: " + walk_err->text());
    }
    if (files < 2) r.wrong.push_back("walk: " + std::to_string(files) + " files");
  }
}

TEST(live_threads, readers_see_whole_states_while_a_writer_changes_the_tree) {
  const fs::path dir = fs::path(BUILTIN_TREE_LIVE_THREADS_DIR) / "dir";
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_file(dir / "a.txt", contents[0].bytes);
  write_file(dir / "b.txt", "b");
  constexpr int readers = 8;
  constexpr int rounds = 300;
  std::vector<reader> seen(readers);
  std::atomic<bool> done = false;
  // Replaces a.txt by a rename, rewrites b.txt where it is, and adds and
  // removes a file beside them.
  std::thread writer([&] {
    for (int i = 0; !done; ++i) {
      const known_content& c = contents[i % 2];
      write_file(dir / "a.txt.new", c.bytes);
      fs::rename(dir / "a.txt.new", dir / "a.txt");
      write_file(dir / "b.txt", std::string(static_cast<std::size_t>(i % 7), 'b'));
      if (i % 3 == 0) write_file(dir / "c.txt", "c");
      if (i % 3 == 2) fs::remove(dir / "c.txt");
    }
  });
  std::vector<std::thread> running;
  for (reader& r : seen) running.emplace_back([&r] { read_all(r, rounds); });
  for (std::thread& t : running) t.join();
  done = true;
  writer.join();
  for (const reader& r : seen) {
    EXPECT_EQ(r.wrong, std::vector<std::string>{});
    for (const std::string_view bytes : r.read) {
      EXPECT_TRUE(bytes == contents[0].bytes || bytes == contents[1].bytes) << bytes;
    }
  }
}

}  // namespace
