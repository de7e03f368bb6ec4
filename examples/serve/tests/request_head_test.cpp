// read_plain_head(), the hot path's reader, against request_parser, which
// Beast's parser drives: on every head of a table, where it reads the head
// at all, it must read what the parser reads, and it must leave to the
// parser every head that the parser refuses. The table also says which
// heads it reads, so that a reader that leaves everything to the parser
// fails too.
#include "request_head.hpp"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

#include <optional>
#include <string>
#include <vector>

#include "request_parser.hpp"

namespace {

// What a reader makes of a head, as values.
struct reading {
  std::string method, target, if_match, if_none_match, range, if_range, accept_encoding;
  int version = 0;
  bool keep_alive = false;

  bool operator==(const reading&) const = default;
};

reading of(const serve::request& r, int version, bool keep_alive) {
  return {std::string(r.method),
          std::string(r.target),
          std::string(r.if_match),
          std::string(r.if_none_match),
          std::string(r.range),
          std::string(r.if_range),
          std::string(r.accept_encoding),
          version,
          keep_alive};
}

// The parser's reading of a whole head, or nothing where it refuses it.
std::optional<reading> parsed(const std::string& head) {
  serve::request_parser parser(serve::request_limits{});
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(head), ec);
  if (ec || !parser.is_done()) return std::nullopt;
  return of(parser.view(), parser.version(), parser.stays_open());
}

std::string fields(int count, std::size_t size) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string name = "X-F" + std::to_string(i);
    out += name + ": " + std::string(size - name.size(), 'v') + "\r\n";
  }
  return out;
}

TEST(read_plain_head, reads_as_the_parser_reads_or_leaves_the_head_to_it) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n";
  struct case_ {
    std::string head;
    bool plain;  // whether read_plain_head() reads it
  };
  const std::vector<case_> cases = {
      {get + "\r\n", true},
      {"HEAD /a/b?c=d HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", true},
      {"get /x HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"GET http://example.com/a HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHOST: a\r\n\r\n", true},
      // The fields that serve_tree() reads, with spaces and tabs around them.
      {get + "If-Match: \"a\"\r\nIf-None-Match:\t\"b\" \r\nRange: bytes=0-1  \r\n"
             "If-Range: \"c\"\r\naccept-encoding: gzip, br;q=0.5\r\n\r\n",
       true},
      {get + "X-Empty:\r\nX-Tab:\ta\tb\t\r\nUser-Agent: wrk\r\n\r\n", true},
      // The connection's fate.
      {"GET / HTTP/1.0\r\n\r\n", true},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/1.0\r\nConnection: close, Keep-Alive\r\n\r\n", true},
      {get + "Connection: close\r\n\r\n", true},
      {get + "Connection: Upgrade, ,close\r\n\r\n", true},
      {get + "Connection: keep-alive\r\nConnection: CLOSE\r\n\r\n", true},
      {get + "Connection: \"close\"\r\n\r\n", false},
      // Within each bound, and past it.
      {"GET /" + std::string(8191, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"GET /" + std::string(8192, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", false},
      {get + fields(1, 8192) + "\r\n", true},
      {get + fields(1, 8193) + "\r\n", false},
      {get + fields(99, 20) + "\r\n", true},
      {get + fields(100, 20) + "\r\n", false},
      {get + fields(60, 1000) + "\r\n", true},
      {get + fields(70, 1000) + "\r\n", false},
      // Host: one, valid, and present in HTTP/1.1.
      {"GET / HTTP/1.1\r\n\r\n", false},
      {get + "Host: a\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: user@a\r\n\r\n", false},
      // Fields read twice are joined by the parser alone.
      {get + "Range: bytes=0-1\r\nRange: bytes=2-3\r\n\r\n", false},
      {get + "If-None-Match: \"a\"\r\nif-none-match: \"b\"\r\n\r\n", false},
      // A body, or what changes the framing or the protocol.
      {get + "Content-Length: 0\r\n\r\n", false},
      {get + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
      {get + "Expect: 100-continue\r\n\r\n", false},
      {get + "Upgrade: h2c\r\n\r\n", false},
      {get + "Proxy-Connection: close\r\n\r\n", false},
      // What is not plain.
      {"GET / HTTP/1.2\r\nHost: a\r\n\r\n", false},
      {"GET / HTTP/0.9\r\n\r\n", false},
      {"GET / HTTP/1.1 \r\nHost: a\r\n\r\n", false},
      {"GET  / HTTP/1.1\r\nHost: a\r\n\r\n", false},
      {"GET /caf\xc3\xa9 HTTP/1.1\r\nHost: a\r\n\r\n", false},
      {"G(T / HTTP/1.1\r\nHost: a\r\n\r\n", false},
      {get + "X-Fold: a\r\n b\r\n\r\n", false},
      {get + "X-Bare: a\nX-Next: b\r\n\r\n", false},
      {get + "X-Cr: a\rb\r\n\r\n", false},
      {get + "Host : a\r\n\r\n", false},
      {get + ": a\r\n\r\n", false},
      {get + "X-Del: a\x7f\r\n\r\n", false},
      {get + "X-Text: caf\xc3\xa9\r\n\r\n", false},
      {get + "X-Nul: a" + std::string(1, '\0') + "\r\n\r\n", false},
  };
  const serve::request_limits limits{};
  for (const case_& c : cases) {
    ASSERT_EQ(serve::head_size(c.head + "rest"), c.head.find("\r\n\r\n") + 4) << c.head;
    const std::optional<serve::plain_head> plain = serve::read_plain_head(c.head, limits);
    EXPECT_EQ(plain.has_value(), c.plain) << c.head;
    if (!plain) continue;
    const std::optional<reading> model = parsed(c.head);
    ASSERT_TRUE(model) << "read a head that the parser refuses: " << c.head;
    EXPECT_EQ(of(plain->req, plain->version, plain->keep_alive), *model) << c.head;
  }
}

TEST(head_size, is_up_to_the_first_blank_line) {
  EXPECT_EQ(serve::head_size(""), 0U);
  EXPECT_EQ(serve::head_size("GET / HTTP/1.1\r\nHost: a\r\n"), 0U);
  EXPECT_EQ(serve::head_size("GET / HTTP/1.1\r\nHost: a\n\n"), 0U);
  EXPECT_EQ(serve::head_size("GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n"), 18U);
}

}  // namespace
