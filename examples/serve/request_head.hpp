// The hot path's reader of a request head: a request as most clients send
// it, read in one pass over the bytes with no copy. Anything it is not sure
// of it leaves to request_parser, which reads every request.
#ifndef EXAMPLES_SERVE_REQUEST_HEAD_HPP
#define EXAMPLES_SERVE_REQUEST_HEAD_HPP

#include <cstddef>
#include <optional>
#include <string_view>

#include "request_parser.hpp"
#include "serve_tree.hpp"

namespace serve {

struct plain_head {
  request req;  // viewing the bytes read
  int version = 11;
  bool keep_alive = true;
};

// Where `bytes` begin with a whole request head ("\r\n\r\n" included) that
// has no body, returns the head's size; 0 where no end is found yet.
[[nodiscard]] std::size_t head_size(std::string_view bytes) noexcept;

// `head` (all of a request head, from head_size()) as request_parser would
// read it, where the head is plain: a token method, a target of visible
// ASCII, HTTP/1.0 or HTTP/1.1, fields of a token name, ":" and a value of
// visible ASCII, spaces and tabs, each ended by CRLF, within `limits`; at
// most one Host, which is valid (and present in HTTP/1.1); at most one of
// each field that serve_tree() reads; a Connection field of tokens; and no
// Content-Length, Transfer-Encoding, Expect, Upgrade or Proxy-Connection.
// Nothing for any other head.
[[nodiscard]] std::optional<plain_head> read_plain_head(std::string_view head,
                                                        const request_limits& limits) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_REQUEST_HEAD_HPP
