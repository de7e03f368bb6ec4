// The browser test's stand-in server, asked by the tests' own client over
// sockets: it must keep every request whole, whichever connection carries
// it, and answer it, and close what is still open when stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raw_client.hpp"
#include "recording_server.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view page_request =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, br\r\n\r\n";
constexpr std::string_view favicon_request =
    "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, br\r\n\r\n";

// A request's head as the stand-in keeps it: up to its blank line.
std::string head_of(std::string_view request) {
  return std::string(request.substr(0, request.size() - 2));
}

// The stand-in's answer on `c`, read whole: an empty page, and the end of
// the connection.
void expect_empty_page(raw_connection& c) {
  const std::optional<raw_response> r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
            "Connection: close\r\n");
  EXPECT_EQ(r->body, "");
  EXPECT_TRUE(c.closed_by_server(20s));
}

// The connections Chromium opens on starting up: a preconnect that it closes
// unused when it flushes its socket pools, one more that it leaves idle, the
// page's request on another connection, and the favicon's on the idle one.
TEST(recording_server, keeps_each_request_whichever_connection_carries_it) {
  recording_server stand_in;
  ASSERT_NE(stand_in.port(), 0);
  std::optional<raw_connection> closed_unused(stand_in.port());
  raw_connection idle(stand_in.port());
  ASSERT_TRUE(closed_unused->connected());
  ASSERT_TRUE(idle.connected());
  closed_unused.reset();

  raw_connection page(stand_in.port());
  ASSERT_TRUE(page.send(page_request));
  ASSERT_NO_FATAL_FAILURE(expect_empty_page(page));
  ASSERT_TRUE(idle.send(favicon_request));
  ASSERT_NO_FATAL_FAILURE(expect_empty_page(idle));

  EXPECT_EQ(stand_in.stop(),
            (std::vector<std::string>{head_of(page_request), head_of(favicon_request)}));
}

// A head that comes in two reads is kept whole, in its place among the
// others: once whole.
TEST(recording_server, keeps_a_head_that_comes_in_pieces) {
  recording_server stand_in;
  ASSERT_NE(stand_in.port(), 0);
  raw_connection page(stand_in.port());
  ASSERT_TRUE(page.send(page_request.substr(0, 20)));
  // Answered, a request on a later connection shows that the stand-in has
  // taken the connections before it, with what had come on them.
  raw_connection favicon(stand_in.port());
  ASSERT_TRUE(favicon.send(favicon_request));
  ASSERT_NO_FATAL_FAILURE(expect_empty_page(favicon));
  ASSERT_TRUE(page.send(page_request.substr(20)));
  ASSERT_NO_FATAL_FAILURE(expect_empty_page(page));

  EXPECT_EQ(stand_in.stop(),
            (std::vector<std::string>{head_of(favicon_request), head_of(page_request)}));
}

TEST(recording_server, closes_the_connections_still_open_when_stopped) {
  recording_server stand_in;
  ASSERT_NE(stand_in.port(), 0);
  raw_connection idle(stand_in.port());
  raw_connection unfinished(stand_in.port());
  ASSERT_TRUE(unfinished.send(page_request.substr(0, 20)));
  // Answered, the page's request shows that the stand-in has taken the
  // connections before it.
  raw_connection page(stand_in.port());
  ASSERT_TRUE(page.send(page_request));
  ASSERT_NO_FATAL_FAILURE(expect_empty_page(page));

  EXPECT_EQ(stand_in.stop(), std::vector<std::string>{head_of(page_request)});
  EXPECT_TRUE(idle.closed_by_server(20s));
  EXPECT_TRUE(unfinished.closed_by_server(20s));
}

}  // namespace
