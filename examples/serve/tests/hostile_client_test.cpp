// The built server against clients that try to wear it down: slow ones that
// hold connections open, floods of header fields, requests past each bound.
// A well-behaved client must be served throughout, and the server's memory
// must stay bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "proc_status.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"

namespace {

using namespace std::chrono_literals;

// How long a test waits for the server to close a connection: its deadline
// for a request is 10 s, and a loaded machine may be slow.
constexpr std::chrono::seconds close_wait(60);

class hostile_client : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server_.port(), 0) << "the server's first line: " << server_.first_line();
  }

  // Whether a well-behaved client gets the page's index now, on a
  // connection of its own.
  void expect_served(const std::string& when) {
    raw_connection c(server_.port());
    ASSERT_TRUE(c.connected()) << when;
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) << when;
    const std::optional<raw_response> r = c.read_response();
    ASSERT_TRUE(r) << when << ": no response";
    EXPECT_EQ(r->status, 200) << when;
    EXPECT_TRUE(server_.process().running()) << when;
  }

  running_server server_;
};

// More slow clients than the machine has threads, each sending a header
// line a second: the server must still answer others at once, and close the
// slow ones at its deadline for a whole request (10 s).
TEST_F(hostile_client, slow_clients_hold_off_no_other) {
  const unsigned count = 4 * std::max(4U, std::thread::hardware_concurrency());
  std::vector<raw_connection> slow;
  for (unsigned i = 0; i < count; ++i) {
    slow.emplace_back(server_.port());
    ASSERT_TRUE(slow.back().connected()) << "slow client " << i;
    ASSERT_TRUE(slow.back().send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")) << "slow client " << i;
  }
  for (int round = 0; round < 4; ++round) {
    for (raw_connection& c : slow) static_cast<void>(c.send("X-Slow: 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(expect_served("round " + std::to_string(round)));
    std::this_thread::sleep_for(1s);
  }
  // One wait for them all.
  const auto deadline = std::chrono::steady_clock::now() + close_wait;
  for (unsigned i = 0; i < count; ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    EXPECT_TRUE(slow[i].closed_by_server(std::max(left, 0ms)))
        << "slow client " << i << " was not closed";
  }
  ASSERT_NO_FATAL_FAILURE(expect_served("after the slow clients"));
}

TEST_F(hostile_client, connection_that_sends_nothing_is_closed) {
  raw_connection idle(server_.port());
  ASSERT_TRUE(idle.connected());
  ASSERT_NO_FATAL_FAILURE(expect_served("while a connection is idle"));
  EXPECT_TRUE(idle.closed_by_server(close_wait));
}

// One request of 2,000,000 header lines: refused with 431 once past the
// bound on the header, while the server's peak memory stays within a few
// MiB of what it was.
TEST_F(hostile_client, header_flood_is_refused_and_memory_stays_bounded) {
  ASSERT_NO_FATAL_FAILURE(expect_served("before the flood"));
  const std::int64_t before = status_kib(server_.process().pid(), "VmRSS");
  ASSERT_GT(before, 0) << "no VmRSS in /proc/" << server_.process().pid() << "/status";

  raw_connection flood(server_.port());
  ASSERT_TRUE(flood.connected());
  ASSERT_TRUE(flood.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "X-Flood: " + std::to_string(i) + "\r\n";
  // 200 times 10,000 lines, until the server answers or stops taking them.
  for (int i = 0; i < 200 && !flood.readable(); ++i) {
    if (!flood.send(lines, 5s)) break;
  }
  const std::optional<raw_response> r = flood.read_response();
  const std::int64_t peak = status_kib(server_.process().pid(), "VmHWM");
  EXPECT_LT(peak - before, 16 * 1024) << "KiB: " << before << " before the flood, peak " << peak;
  ASSERT_TRUE(r) << "no response to the flood";
  EXPECT_EQ(r->status, 431);
  EXPECT_EQ(r->field("Connection"), "close");
  EXPECT_TRUE(flood.closed_by_server(close_wait));
  ASSERT_NO_FATAL_FAILURE(expect_served("after the flood"));
}

// Many connections that each send half a head of 7 KB and wait: each costs
// the server a few KiB, what it holds of the head and the state of its
// parser, and gives them back once it closes. Measured from after a first
// round, which leaves each thread what it keeps once it has served at all.
TEST_F(hostile_client, half_heads_cost_a_few_kib_each_and_are_given_back) {
  const pid_t pid = server_.process().pid();
  constexpr int count = 400;
  std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
  half.append(3500 - half.size(), 'x');
  // The server's anonymous memory while the connections wait.
  const auto hold = [&] {
    std::vector<raw_connection> held;
    for (int i = 0; i < count; ++i) {
      held.emplace_back(server_.port());
      EXPECT_TRUE(held.back().connected() && held.back().send(half)) << "connection " << i;
    }
    // The server has read every one once it answers a request after them.
    expect_served("while the connections wait");
    return status_kib(pid, "RssAnon");
  };
  // Closed by the client: the server reads the end, and closes its side.
  const auto after_closing = [&] {
    std::this_thread::sleep_for(1s);
    expect_served("after the connections");
    return status_kib(pid, "RssAnon");
  };
  hold();
  const std::int64_t before = after_closing();
  ASSERT_GT(before, 0) << "no RssAnon in /proc/" << pid << "/status";
  const std::int64_t during = hold();
  const std::int64_t after = after_closing();
  EXPECT_LT(during - before, count * 8)
      << "KiB: " << before << " before " << count << " connections with half a head each, "
      << during << " while they wait";
  // A KiB a connection at most: less than a page each, whose pages the
  // bytes held lie in; an AddressSanitizer build keeps the freed objects a
  // while, the rest of that KiB.
  EXPECT_LT(after - before, count)
      << "KiB: " << before << " before " << count << " connections with half a head each, " << after
      << " after they closed";
}

// Each bound on a request, just within it and just past it.
TEST_F(hostile_client, requests_past_a_bound_are_refused_and_closed) {
  // `count` fields whose name and value are `size` bytes together.
  const auto fields = [](int count, std::size_t size) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      const std::string name = "X-F" + std::to_string(i);
      out += name + ": " + std::string(size - name.size(), 'v') + "\r\n";
    }
    return out;
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  struct case_ {
    std::string label;
    std::string request;
    int status;
  };
  // The bounds: a target of 8 KiB, a field of 8 KiB (name and value), 100
  // fields, 64 KiB in all, a body of 64 KiB.
  const std::vector<case_> cases = {
      {"target of 8 KiB", "GET /" + std::string(8191, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 404},
      {"target past 8 KiB", "GET /" + std::string(8192, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       414},
      {"field of 8 KiB", "GET / HTTP/1.1\r\n" + host + fields(1, 8192) + "\r\n", 200},
      {"field past 8 KiB", "GET / HTTP/1.1\r\n" + host + fields(1, 8193) + "\r\n", 431},
      {"100 fields", "GET / HTTP/1.1\r\n" + host + fields(99, 20) + "\r\n", 200},
      {"101 fields", "GET / HTTP/1.1\r\n" + host + fields(100, 20) + "\r\n", 431},
      {"fields of 60 KiB", "GET / HTTP/1.1\r\n" + host + fields(60, 1000) + "\r\n", 200},
      {"fields past 64 KiB", "GET / HTTP/1.1\r\n" + host + fields(70, 1000) + "\r\n", 431},
      {"no HTTP at all", "GARBAGE\r\n\r\n", 400},
      {"a bad version", "GET / HTTP/1.x\r\n" + host + "\r\n", 400},
      {"a version past HTTP/1", "GET / HTTP/9.9\r\n" + host + "\r\n", 505},
      {"a body past 64 KiB",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n" + std::string(70000, 'b'),
       413},
      {"a bad Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: x\r\n\r\n", 400},
  };
  for (const case_& k : cases) {
    raw_connection c(server_.port());
    ASSERT_TRUE(c.connected()) << k.label;
    ASSERT_TRUE(c.send(k.request)) << k.label;
    const std::optional<raw_response> r = c.read_response();
    ASSERT_TRUE(r) << k.label << ": no response";
    EXPECT_EQ(r->status, k.status) << k.label;
    if (k.status >= 413) {
      EXPECT_EQ(r->field("Connection"), "close") << k.label;
      EXPECT_TRUE(c.closed_by_server(close_wait)) << k.label;
    }
  }
  ASSERT_NO_FATAL_FAILURE(expect_served("after the requests"));
}

// A body within the bound is read and passed over: the next request on the
// connection is answered as the next.
TEST_F(hostile_client, body_within_the_bound_is_passed_over) {
  raw_connection c(server_.port());
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(
      c.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nGET /"
             "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
             "3\r\nabc\r\n0\r\n\r\n"
             "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const std::optional<raw_response> post = c.read_response();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  const std::optional<raw_response> get = c.read_response();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  const std::optional<raw_response> head = c.read_response(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->field("Content-Length"), get->field("Content-Length"));
}

}  // namespace
