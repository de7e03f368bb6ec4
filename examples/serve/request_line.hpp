// What the server reads of a request before it reads the head: the empty
// lines that may come before it, and an HTTP version that Beast's parser
// would refuse but the server answers.
#ifndef EXAMPLES_SERVE_REQUEST_LINE_HPP
#define EXAMPLES_SERVE_REQUEST_LINE_HPP

#include <cstddef>
#include <span>

namespace serve {

struct request_start {
  enum class state {
    need_more,    // the request line is not whole yet
    ready,        // for the parser, which refuses what it cannot read
    unsupported,  // an HTTP major version other than 1: 505
  };
  state what = state::need_more;
  std::size_t empty_lines = 0;  // bytes of empty lines before the request line, to drop
};

// Reads `bytes`, what a connection has sent towards its next request. The
// empty lines before the request line (CRLF, or LF alone) are counted, to
// be dropped. Once the request line is whole, a version of "HTTP/1.x" with
// x above 1 is rewritten in `bytes` as "HTTP/1.1", which the server
// answers as, and "HTTP/2.0" and above are unsupported; any other line is
// left as it is.
[[nodiscard]] request_start read_request_start(std::span<char> bytes) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_REQUEST_LINE_HPP
