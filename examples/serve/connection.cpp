#include "connection.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "event_loop.hpp"
#include "http_date.hpp"
#include "request_head.hpp"
#include "request_line.hpp"
#include "response_head.hpp"

namespace serve {

namespace {

namespace http = boost::beast::http;

// The answer to a client that waits to be told to send its body.
constexpr std::string_view continue_response = "HTTP/1.1 100 Continue\r\n\r\n";
// A body this large goes from the program's file, where it lies there: a
// smaller one costs less copied in the call that sends the head.
constexpr std::size_t sendfile_from = std::size_t{64} * 1024;

// The status for a request that `parser` could not take, or 0 where the
// connection failed or ended rather than the request.
int refusal_status(const request_parser& parser, const boost::beast::error_code& ec) {
  if (parser.refusal() != 0) return parser.refusal();
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  return ec.category() == http::make_error_code(http::error::bad_target).category() ? 400 : 0;
}

bool would_block() noexcept { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

connection::connection(int fd, event_loop& loop) noexcept : fd_(fd), loop_(loop) {}

connection::~connection() { close(fd_); }

bool connection::on_ready() {
  switch (phase_) {
    case phase::reading:
      return read();
    case phase::writing: {
      if (!send_response()) return false;
      if (phase_ != phase::reading) return true;
      // Serves what came while the response was sent.
      const std::span<char> buffer = loop_.read_buffer();
      return serve_bytes(buffer.data(), take_held(buffer));
    }
    case phase::lingering:
      return discard();
  }
  return false;
}

bool connection::read() {
  const std::span<char> buffer = loop_.read_buffer();
  std::size_t size = take_held(buffer);
  if (size < buffer.size()) {
    const ssize_t got = recv(fd_, buffer.data() + size, buffer.size() - size, 0);
    if (got == 0) return false;
    if (got < 0) return would_block() || errno == EINTR;
    size += static_cast<std::size_t>(got);
  }
  return serve_bytes(buffer.data(), size);
}

std::size_t connection::take_held(std::span<char> buffer) const noexcept {
  const std::string_view held = held_.view();
  if (!held.empty()) std::memcpy(buffer.data(), held.data(), held.size());
  return held.size();
}

bool connection::serve_bytes(char* data, std::size_t size) {
  char* at = data;
  while (phase_ == phase::reading) {
    if (parser_) {
      bool waiting = false;
      if (!parse(at, size, waiting)) return false;
      if (waiting) break;
      continue;
    }
    if (size == 0) break;
    // What comes before the request line is the server's to read: empty
    // lines, and a version that the parser would refuse but HTTP lets a
    // server take.
    const request_start start = read_request_start({at, size});
    at += start.empty_lines;
    size -= start.empty_lines;
    if (start.what == request_start::state::unsupported) return refuse(505);
    if (start.what == request_start::state::need_more) {
      // A line past the buffer is the parser's to refuse.
      if (size < loop_.read_buffer().size()) break;
      parser_ = std::make_unique<request_parser>(limits);
      continue;
    }
    const std::size_t head = head_size({at, std::min<std::size_t>(size, limits.header)});
    const std::optional<plain_head> plain =
        head == 0 ? std::nullopt : read_plain_head({at, head}, limits);
    if (!plain) {
      parser_ = std::make_unique<request_parser>(limits);
      continue;
    }
    at += head;
    size -= head;
    const site& served = loop_.served();
    if (!respond(serve_tree(served.tree, plain->req, served.opts), plain->req.method == "HEAD",
                 plain->version, plain->keep_alive)) {
      return false;
    }
  }
  // Only a connection that reads on, or sends a response before it does,
  // needs the rest.
  const bool reads_on = then_ == then::read_next || then_ == then::read_body;
  return held_.assign(reads_on && phase_ != phase::lingering ? std::string_view(at, size)
                                                             : std::string_view());
}

bool connection::parse(char*& data, std::size_t& size, bool& waiting) {
  if (size == 0) {
    waiting = true;
    return true;
  }
  const bool had_header = parser_->is_header_done();
  boost::beast::error_code ec;
  const std::size_t used = parser_->put(boost::asio::const_buffer(data, size), ec);
  data += used;
  size -= used;
  if (ec == http::error::need_more) {
    waiting = true;
    return true;
  }
  if (ec) {
    const int status = refusal_status(*parser_, ec);
    return status != 0 && refuse(status);
  }
  const site& served = loop_.served();
  if (parser_->is_done()) {
    const response r = serve_tree(served.tree, parser_->view(), served.opts);
    const bool head = parser_->is_head();
    const int version = parser_->version();
    const bool keep_alive = parser_->stays_open();
    parser_.reset();
    return respond(r, head, version, keep_alive);
  }
  // The answer does not depend on the body: a client that waits to send
  // one is told at once to go on, or what the answer is, without it. One
  // that did not wait is read on.
  if (!had_header && parser_->is_header_done() && size == 0 && parser_->expects_continue()) {
    return answer_continue();
  }
  return true;
}

bool connection::answer_continue() {
  const site& served = loop_.served();
  const response r = serve_tree(served.tree, parser_->view(), served.opts);
  if (r.status / 100 != 2) {
    unread_ = true;
    const bool head = parser_->is_head();
    const int version = parser_->version();
    parser_.reset();
    return respond(r, head, version, false);
  }
  head_left_ = continue_response;
  body_left_ = {};
  file_offset_ = -1;
  then_ = then::read_body;
  return send_response();
}

bool connection::refuse(int status) {
  unread_ = true;
  parser_.reset();
  return respond(refused(status), false, 11, false);
}

bool connection::respond(const response& r, bool head, int version, bool keep_alive) {
  std::string& out = loop_.head_buffer();
  out.clear();
  append_head(out, r, version, keep_alive, http_date());
  head_left_ = out;
  body_left_ = head ? std::string_view() : r.body;
  file_offset_ = -1;
  if (body_left_.size() >= sendfile_from) {
    file_offset_ = loop_.served().file.offset_of(body_left_).value_or(-1);
  }
  then_ = unread_ ? then::linger : keep_alive ? then::read_next : then::close;
  return send_response();
}

// What the socket takes at once is written at once, without a deadline to
// arm: all of a small response, as a rule. The rest goes as the socket
// drains, each write with its own deadline, so that a large file to a slow
// reader goes on as long as its bytes keep moving.
bool connection::send_response() {
  switch (write_some()) {
    case progress::failed:
      return false;
    case progress::blocked:
      if (phase_ != phase::writing) {
        // The thread's buffer serves the next connection.
        held_head_ = head_left_;
        head_left_ = held_head_;
        phase_ = phase::writing;
      }
      if (!watching_writes_) loop_.watch(*this, true);
      watching_writes_ = true;
      loop_.arm(*this, event_loop::deadline::write);
      return true;
    case progress::done:
      break;
  }
  return after_response();
}

bool connection::after_response() {
  if (watching_writes_) loop_.watch(*this, false);
  watching_writes_ = false;
  std::string().swap(held_head_);
  switch (then_) {
    case then::read_next:
    case then::read_body:
      phase_ = phase::reading;
      loop_.arm(*this, event_loop::deadline::request);
      return true;
    case then::close:
      shutdown(fd_, SHUT_WR);
      return false;
    case then::linger:
      // After an answer sent before the request's end the client may still
      // be sending, and a close with its bytes unread would reset the
      // connection, which can destroy the answer before the client reads
      // it. So the server stops sending, reads and discards for a while,
      // and closes when the client does or at the deadline.
      shutdown(fd_, SHUT_WR);
      phase_ = phase::lingering;
      loop_.arm(*this, event_loop::deadline::linger);
      return true;
  }
  return false;
}

connection::progress connection::write_some() {
  while (!head_left_.empty() || !body_left_.empty()) {
    ssize_t sent = 0;
    if (file_offset_ < 0) {
      std::array<iovec, 2> parts{};
      // NOLINTBEGIN(cppcoreguidelines-pro-type-const-cast): sendmsg() only reads them
      parts[0] = {const_cast<char*>(head_left_.data()), head_left_.size()};
      parts[1] = {const_cast<char*>(body_left_.data()), body_left_.size()};
      // NOLINTEND(cppcoreguidelines-pro-type-const-cast)
      msghdr message{};
      message.msg_iov = parts.data();
      message.msg_iovlen = parts.size();
      sent = sendmsg(fd_, &message, MSG_NOSIGNAL);
    } else if (!head_left_.empty()) {
      // Held back until the body follows, in the same segments.
      sent = send(fd_, head_left_.data(), head_left_.size(), MSG_NOSIGNAL | MSG_MORE);
    } else {
      const off_t before = file_offset_;
      sent = sendfile(fd_, loop_.served().file.fd(), &file_offset_, body_left_.size());
      // The file's offset has moved on by what was sent.
      if (sent > 0) sent = static_cast<ssize_t>(file_offset_ - before);
    }
    if (sent < 0) {
      if (errno == EINTR) continue;
      return would_block() ? progress::blocked : progress::failed;
    }
    auto left = static_cast<std::size_t>(sent);
    const std::size_t from_head = std::min(left, head_left_.size());
    head_left_.remove_prefix(from_head);
    body_left_.remove_prefix(left - from_head);
  }
  return progress::done;
}

bool connection::discard() {
  const std::span<char> buffer = loop_.read_buffer();
  const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
  return got > 0 || (got < 0 && (would_block() || errno == EINTR));
}

}  // namespace serve
