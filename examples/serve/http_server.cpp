#include "http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/span.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "http_date.hpp"
#include "request_line.hpp"
#include "request_parser.hpp"

namespace serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::chrono::seconds request_deadline = 10s;
constexpr std::chrono::seconds write_deadline = 30s;
constexpr std::chrono::seconds linger_deadline = 5s;
constexpr request_limits limits{};
// Room for a whole header at its limit, and for what a client sends after it
// before the server reads it.
constexpr std::size_t read_buffer_limit = limits.header + 16 * 1024;
// The most that one read of a request takes.
constexpr std::size_t read_size = std::size_t{64} * 1024;

// The answer to a client that waits to be told to send its body.
constexpr std::string_view continue_response = "HTTP/1.1 100 Continue\r\n\r\n";

// A body that is a view: the tree's bytes, or a message in static storage,
// written as they are.
using body = http::span_body<const char>;

// The status for a request that `parser` could not take, or 0 where the
// connection failed or ended rather than the request.
int refusal_status(const request_parser& parser, const beast::error_code& ec) {
  if (parser.refusal() != 0) return parser.refusal();
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  return ec.category() == http::make_error_code(http::error::bad_target).category() ? 400 : 0;
}

class session : public std::enable_shared_from_this<session> {
 public:
  session(tcp::socket socket, const builtin_tree::tree& tree, const options& opts)
      : stream_(std::move(socket)), buffer_(read_buffer_limit), tree_(tree), opts_(opts) {}

  void start() {
    // For the reads and writes made at once, which must not wait.
    beast::error_code ignored;
    stream_.socket().non_blocking(true, ignored);
    read();
  }

 private:
  void read() {
    parser_.emplace(limits);
    stream_.expires_after(request_deadline);
    read_request_line();
  }

  // Until the request line is whole, the bytes are the server's to read:
  // what the parser would refuse there but HTTP lets a server take.
  void read_request_line() {
    const auto data = buffer_.data();
    const request_start start = read_request_start({static_cast<char*>(data.data()), data.size()});
    buffer_.consume(start.empty_lines);
    switch (start.what) {
      case request_start::state::ready:
        return read_header();
      case request_start::state::unsupported:
        return refuse(505);
      case request_start::state::need_more:
        break;
    }
    const std::size_t room = buffer_.max_size() - buffer_.size();
    // A line past the buffer is the parser's to refuse.
    if (room == 0) return read_header();
    stream_.async_read_some(buffer_.prepare(std::min(room, read_size)),
                            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                              if (ec) return self->close();
                              self->buffer_.commit(bytes);
                              self->read_request_line();
                            });
  }

  // The header at once where the buffer holds it, as it mostly does, else
  // as it comes.
  void read_header() {
    beast::error_code ec;
    http::read_header(stream_.socket(), buffer_, *parser_, ec);
    if (ec == asio::error::would_block) {
      return http::async_read_header(
          stream_, buffer_, *parser_,
          beast::bind_front_handler(&session::on_header, shared_from_this()));
    }
    on_header(ec, 0);
  }

  void on_header(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) return on_error(ec);
    if (parser_->is_done()) return answer();
    if (parser_->expects_continue() && buffer_.size() == 0) {
      // The answer does not depend on the body: a client that waits to send
      // one is told at once to go on, or what the answer is, without it.
      // One that did not wait is read on.
      const response r = serve_tree(tree_, parser_->view(), opts_);
      if (r.status / 100 != 2) {
        unread_ = true;
        return respond(r, parser_->is_head(), parser_->version(), false);
      }
      stream_.expires_after(write_deadline);
      return asio::async_write(
          stream_, asio::buffer(continue_response),
          [self = shared_from_this()](beast::error_code write_ec, std::size_t /*bytes*/) {
            if (write_ec) return self->close();
            self->stream_.expires_after(request_deadline);
            self->read_body();
          });
    }
    read_body();
  }

  // Within the request's deadline, or the one that a 100 set.
  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&session::on_body, shared_from_this()));
  }

  void on_body(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) return on_error(ec);
    answer();
  }

  void on_error(const beast::error_code& ec) {
    const int status = refusal_status(*parser_, ec);
    if (status == 0) return close();
    refuse(status);
  }

  void refuse(int status) {
    unread_ = true;
    respond(refused(status), false, 11, false);
  }

  void answer() {
    respond(serve_tree(tree_, parser_->view(), opts_), parser_->is_head(), parser_->version(),
            parser_->stays_open());
  }

  void respond(const response& r, bool head, int version, bool keep_alive) {
    response_ = {};
    response_.version(version);
    response_.result(static_cast<unsigned>(r.status));
    response_.set(http::field::date, http_date());
    if (!r.content_type.empty()) {
      response_.set(http::field::content_type, r.content_type);
      response_.set("X-Content-Type-Options", "nosniff");
    }
    if (!r.etag.empty()) {
      response_.set(http::field::etag, r.etag);
      // A browser may keep the file, but asks again with If-None-Match
      // before each use: a 304 while it is unchanged.
      response_.set(http::field::cache_control, "no-cache");
    }
    if (r.accept_ranges) response_.set(http::field::accept_ranges, "bytes");
    if (!r.content_range.empty()) response_.set(http::field::content_range, r.content_range);
    if (!r.location.empty()) response_.set(http::field::location, r.location);
    if (!r.allow.empty()) response_.set(http::field::allow, r.allow);
    if (!r.content_encoding.empty()) {
      response_.set(http::field::content_encoding, r.content_encoding);
    }
    if (r.vary_accept_encoding) response_.set(http::field::vary, "Accept-Encoding");
    // A 304 has no body, and says nothing of its length.
    if (r.status != 304) response_.content_length(r.body.size());
    if (!head) response_.body() = body::value_type(r.body.data(), r.body.size());
    response_.keep_alive(keep_alive);
    serializer_.emplace(response_);
    write();
  }

  // What the socket takes at once is written at once, without a deadline
  // to arm: all of a small response, as a rule. The rest goes one write at
  // a time, each with its own deadline, so that a large file to a slow
  // reader goes on as long as its bytes keep moving.
  void write() {
    beast::error_code ec;
    while (!serializer_->is_done()) {
      http::write_some(stream_.socket(), *serializer_, ec);
      if (ec) break;
    }
    if (ec == asio::error::would_block) {
      ec = {};
      return write_later();
    }
    on_write(ec, 0);
  }

  void write_later() {
    stream_.expires_after(write_deadline);
    http::async_write_some(stream_, *serializer_,
                           beast::bind_front_handler(&session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) return close();
    if (!serializer_->is_done()) return write_later();
    if (unread_) return linger();
    if (!response_.keep_alive()) return close();
    read();
  }

  // After an answer sent before the request's end the client may still be
  // sending, and a close with its bytes unread would reset the connection,
  // which can destroy the answer before the client reads it. So the server stops sending, reads and
  // discards for a while, and closes when the client does or at the
  // deadline.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(linger_deadline);
    discard();
  }

  void discard() {
    stream_.async_read_some(
        asio::buffer(discarded_),
        [self = shared_from_this()](beast::error_code ec, std::size_t /*bytes*/) {
          if (ec) return self->stream_.close();
          self->discard();
        });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  const builtin_tree::tree& tree_;
  const options& opts_;
  std::optional<request_parser> parser_;
  http::response<body> response_;
  std::optional<http::response_serializer<body>> serializer_;
  // Whether the client may still be sending what the server did not read.
  bool unread_ = false;
  std::array<char, 4096> discarded_{};
};

class listener : public std::enable_shared_from_this<listener> {
 public:
  listener(asio::io_context& io, tcp::acceptor acceptor, const builtin_tree::tree& tree,
           const options& opts)
      : io_(io),
        acceptor_(std::move(acceptor)),
        retry_(acceptor_.get_executor()),
        tree_(tree),
        opts_(opts) {}

  void accept() {
    acceptor_.async_accept(asio::make_strand(io_),
                           beast::bind_front_handler(&listener::on_accept, shared_from_this()));
  }

 private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // Out of descriptors or memory, most likely: try again shortly rather
      // than spin, while the connections that hold them end.
      retry_.expires_after(100ms);
      retry_.async_wait([self = shared_from_this()](beast::error_code) { self->accept(); });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<session>(std::move(socket), tree_, opts_)->start();
    accept();
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  const builtin_tree::tree& tree_;
  const options& opts_;
};

}  // namespace

bool serve_http(const builtin_tree::tree& tree, const options& opts, std::uint16_t port,
                const std::function<void(std::uint16_t)>& listening) {
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  asio::io_context io(static_cast<int>(threads));
  // SO_REUSEADDR alone: a restarted server takes its port back at once, and
  // a second server is refused a port in use.
  tcp::acceptor acceptor(asio::make_strand(io));
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  beast::error_code ec;
  static_cast<void>(acceptor.open(endpoint.protocol(), ec));
  if (!ec) static_cast<void>(acceptor.set_option(tcp::acceptor::reuse_address(true), ec));
  if (!ec) static_cast<void>(acceptor.bind(endpoint, ec));
  if (!ec) static_cast<void>(acceptor.listen(asio::socket_base::max_listen_connections, ec));
  if (ec) return false;
  listening(acceptor.local_endpoint(ec).port());

  std::make_shared<listener>(io, std::move(acceptor), tree, opts)->accept();
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : pool) t.join();
  return true;
}

}  // namespace serve
