// The server serving a site with a large file (32 MiB) to several clients
// at once, each of which has read only the start: the server sends the
// tree's bytes as they are, so its own memory stays near its idle size,
// where a copy for each response would add the file's size for each. It
// sends them from its own file, with sendfile(), which Linux counts among
// the bytes the process read (/proc/<pid>/io's rchar).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "proc_status.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t large_size = SERVE_LARGE_FILE_SIZE;

// The large file's bytes from `first` on, for `length`: the tests'
// CMakeLists.txt repeats these 64 characters.
std::string expected_bytes(std::size_t first, std::size_t length) {
  constexpr std::string_view pattern =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
  std::string out;
  out.reserve(length);
  for (std::size_t i = first; i < first + length; ++i) out += pattern[i % pattern.size()];
  return out;
}

TEST(large_download, several_at_once_cost_the_server_no_copy_of_the_file) {
  running_server server(SERVE_TEST_SITE_PROGRAM);
  ASSERT_NE(server.port(), 0) << "the server's first line: " << server.first_line();
  const pid_t pid = server.process().pid();
  {
    raw_connection warm_up(server.port());
    ASSERT_TRUE(warm_up.send("HEAD /large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(warm_up.read_response(true));
  }
  const std::int64_t idle = status_kib(pid, "RssAnon");
  ASSERT_GT(idle, 0) << "no RssAnon in /proc/" << pid << "/status";

  constexpr std::size_t downloads = 8;
  constexpr std::size_t start = std::size_t{64} * 1024;
  std::vector<raw_connection> clients;
  for (std::size_t i = 0; i < downloads; ++i) {
    clients.emplace_back(server.port());
    ASSERT_TRUE(clients.back().send("GET /large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  for (std::size_t i = 0; i < downloads; ++i) {
    const std::optional<raw_response> r = clients[i].read_start(start);
    ASSERT_TRUE(r) << "download " << i;
    EXPECT_EQ(r->status, 200) << "download " << i;
    EXPECT_EQ(r->field("Content-Length"), std::to_string(large_size)) << "download " << i;
    EXPECT_EQ(r->body, expected_bytes(0, start)) << "download " << i;
  }
  // Every download is under way, its response made and partly sent.
  const std::int64_t during = status_kib(pid, "RssAnon");
  EXPECT_LT(during - idle, 16 * 1024)
      << "KiB of anonymous memory: " << idle << " idle, " << during << " during " << downloads
      << " downloads of " << large_size / 1024 << " KiB";
  for (std::size_t i = 0; i < downloads; ++i) {
    EXPECT_EQ(clients[i].read_body(large_size - start, 120s), large_size - start)
        << "download " << i;
  }
  const std::int64_t read = io_bytes(pid, "rchar");
  EXPECT_GE(read, static_cast<std::int64_t>(downloads * large_size))
      << "bytes read by the server, which sendfile() counts, after " << downloads
      << " downloads of " << large_size;
}

TEST(large_download, range_of_the_large_file_is_its_part) {
  running_server server(SERVE_TEST_SITE_PROGRAM);
  ASSERT_NE(server.port(), 0) << "the server's first line: " << server.first_line();
  raw_connection c(server.port());
  const std::size_t first = large_size - 100000;
  ASSERT_TRUE(c.send("GET /large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" +
                     std::to_string(first) + "-\r\n\r\n"));
  const std::optional<raw_response> r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->field("Content-Range"), "bytes " + std::to_string(first) + '-' +
                                           std::to_string(large_size - 1) + '/' +
                                           std::to_string(large_size));
  EXPECT_EQ(r->body, expected_bytes(first, 100000));
}

}  // namespace
