// read_request_start() on what a connection may send before Beast's parser
// reads it: empty lines, a line cut short, and versions.
#include "request_line.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using state = serve::request_start::state;

TEST(read_request_start, skips_empty_lines_and_reads_the_version) {
  struct case_ {
    std::string bytes;
    state what;
    std::size_t empty_lines;
    std::string after;  // the bytes as the parser gets them
  };
  const std::vector<case_> cases = {
      {"", state::need_more, 0, ""},
      {"GET / HTT", state::need_more, 0, "GET / HTT"},
      {"GET / HTTP/1.1\r", state::need_more, 0, "GET / HTTP/1.1\r"},
      {"\r", state::need_more, 0, "\r"},
      {"\r\n", state::need_more, 2, "\r\n"},
      {"\r\n\r\n\n", state::need_more, 5, "\r\n\r\n\n"},
      {"\r\n\r\nGET", state::need_more, 4, "\r\n\r\nGET"},
      {"GET / HTTP/1.1\r\n", state::ready, 0, "GET / HTTP/1.1\r\n"},
      {"GET / HTTP/1.1\n", state::ready, 0, "GET / HTTP/1.1\n"},
      {"GET / HTTP/1.0\r\nHost: a\r\n\r\n", state::ready, 0, "GET / HTTP/1.0\r\nHost: a\r\n\r\n"},
      {"\r\n\nGET / HTTP/1.1\r\n", state::ready, 3, "\r\n\nGET / HTTP/1.1\r\n"},
      // Later minor versions are answered as 1.1.
      {"GET / HTTP/1.2\r\n", state::ready, 0, "GET / HTTP/1.1\r\n"},
      {"\r\nGET / HTTP/1.9\r\nX: HTTP/1.2\r\n", state::ready, 2,
       "\r\nGET / HTTP/1.1\r\nX: HTTP/1.2\r\n"},
      {"GET / HTTP/2.0\r\n", state::unsupported, 0, "GET / HTTP/2.0\r\n"},
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", state::unsupported, 0,
       "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"},
      {"GET / HTTP/9.9\n", state::unsupported, 0, "GET / HTTP/9.9\n"},
      // What is no version of this form is the parser's to refuse.
      {"GET / HTTP/0.9\r\n", state::ready, 0, "GET / HTTP/0.9\r\n"},
      {"GET / HTTP/1.10\r\n", state::ready, 0, "GET / HTTP/1.10\r\n"},
      {"GET / HTTP/1\r\n", state::ready, 0, "GET / HTTP/1\r\n"},
      {"GET / http/1.2\r\n", state::ready, 0, "GET / http/1.2\r\n"},
      {"GET /HTTP/1.2\r\n", state::ready, 0, "GET /HTTP/1.2\r\n"},
      {"HTTP/1.2\r\n", state::ready, 0, "HTTP/1.2\r\n"},
      {"GET / HTTP/1.2 \r\n", state::ready, 0, "GET / HTTP/1.2 \r\n"},
  };
  for (const case_& c : cases) {
    std::string bytes = c.bytes;
    const serve::request_start start = serve::read_request_start(bytes);
    EXPECT_EQ(start.what, c.what) << c.bytes;
    EXPECT_EQ(start.empty_lines, c.empty_lines) << c.bytes;
    EXPECT_EQ(bytes, c.after) << c.bytes;
  }
}

}  // namespace
