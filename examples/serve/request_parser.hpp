// A parser of HTTP requests that keeps only what serve_tree() reads, and
// bounds what a client may send: the request line, each header field, their
// number and their total, and a body, which it reads and discards. It
// refuses what HTTP/1.1 does not let a server take: a request without a
// single valid Host field (HTTP/1.0 may have none), and one whose
// Transfer-Encoding does not end with chunked, or comes with a
// Content-Length (400; Beast's parser refuses the two together where it
// does end with chunked), or names a coding it does not know (501).
#ifndef EXAMPLES_SERVE_REQUEST_PARSER_HPP
#define EXAMPLES_SERVE_REQUEST_PARSER_HPP

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serve_tree.hpp"

namespace serve {

struct request_limits {
  std::size_t target = std::size_t{8} * 1024;       // the request target's bytes (414 past it)
  std::size_t field = std::size_t{8} * 1024;        // one field's name and value (431 past it)
  std::size_t fields = 100;                         // the number of fields (431 past it)
  std::uint32_t header = std::uint32_t{64} * 1024;  // the request line and all fields (431 past it)
  std::uint64_t body = std::uint64_t{64} * 1024;    // a body, read and discarded (413 past it)
};

class request_parser final : public boost::beast::http::basic_parser<true> {
 public:
  explicit request_parser(const request_limits& limits);

  // The request as serve_tree() takes it, viewing this parser's strings:
  // valid once the message is parsed, until the parser is gone.
  [[nodiscard]] request view() const;
  [[nodiscard]] int version() const { return version_; }
  [[nodiscard]] bool is_head() const { return method_ == "HEAD"; }
  // Whether the connection may carry another request after this one:
  // Beast's keep_alive(), but never after an HTTP/1.0 request with a
  // Transfer-Encoding, whose framing an HTTP/1.0 hop may have misread.
  [[nodiscard]] bool stays_open() const { return keep_alive() && !close_after_; }
  // Whether an HTTP/1.1 client waits for a 100 (Continue) before it sends
  // the body.
  [[nodiscard]] bool expects_continue() const { return expects_continue_; }
  // The status to refuse a request that broke a limit with, when it broke
  // one that the parser found itself (414 or 431), else 0.
  [[nodiscard]] int refusal() const { return refusal_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = std::string_view;
  using field = boost::beast::http::field;
  using verb = boost::beast::http::verb;

  void refuse(int status, error_code& ec);

  void on_request_impl(verb method, string_view method_text, string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int status, string_view reason, int version, error_code& ec) override;
  void on_field_impl(field name, string_view name_text, string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  request_limits limits_;
  std::string method_;
  std::string target_;
  std::string if_match_;
  std::string if_none_match_;
  std::string range_;
  std::string if_range_;
  std::string accept_encoding_;
  std::string transfer_encoding_;
  int version_ = 11;
  std::size_t fields_ = 0;
  // The header's bytes so far, counted here: Beast's header_limit() bounds
  // only what one call to the parser holds, which may have passed over
  // fields that it parsed before.
  std::size_t header_bytes_ = 0;
  std::size_t hosts_ = 0;
  bool valid_hosts_ = true;
  bool has_transfer_encoding_ = false;
  bool expects_continue_ = false;
  bool close_after_ = false;
  int refusal_ = 0;
};

}  // namespace serve

#endif  // EXAMPLES_SERVE_REQUEST_PARSER_HPP
