// disk_serve DIR PORT: the benchmark's baseline, Boost.Beast serving the
// files below DIR from disk as its own examples do (http::file_body, which
// reads each response's bytes from the file), on 127.0.0.1:PORT, with the
// threads and connections of examples/serve: a strand per connection on an
// io_context run by as many threads as the machine has, keep-alive. It
// takes GET of a file's path and nothing else.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class session : public std::enable_shared_from_this<session> {
 public:
  session(tcp::socket socket, const std::string& root) : stream_(std::move(socket)), root_(root) {}

  void read() {
    request_ = {};
    http::async_read(stream_, buffer_, request_,
                     beast::bind_front_handler(&session::on_read, shared_from_this()));
  }

 private:
  void on_read(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) return close();
    const std::string_view target = request_.target();
    response_ = {};
    response_.version(request_.version());
    response_.keep_alive(request_.keep_alive());
    beast::error_code open_error;
    if (request_.method() == http::verb::get && target.starts_with('/') &&
        target.find("..") == std::string_view::npos) {
      response_.body().open((root_ + std::string(target)).c_str(), beast::file_mode::scan,
                            open_error);
    } else {
      open_error = asio::error::invalid_argument;
    }
    response_.result(open_error ? http::status::not_found : http::status::ok);
    response_.set(http::field::content_type, "application/octet-stream");
    response_.prepare_payload();
    http::async_write(stream_, response_,
                      beast::bind_front_handler(&session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec || !response_.keep_alive()) return close();
    read();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  const std::string& root_;
  beast::flat_buffer buffer_;
  http::request<http::empty_body> request_;
  http::response<http::file_body> response_;
};

void accept(asio::io_context& io, tcp::acceptor& acceptor, const std::string& root) {
  acceptor.async_accept(asio::make_strand(io), [&](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<session>(std::move(socket), root)->read();
    }
    accept(io, acceptor, root);
  });
}

}  // namespace

// An exception from Asio or std::thread ends the benchmark, which then fails, as it should.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  unsigned port = 0;
  const std::string_view port_text = argc == 3 ? argv[2] : "";
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (argc != 3 || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    std::cerr << "usage: disk_serve DIR PORT\n";
    return 2;
  }
  const std::string root = argv[1];
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  asio::io_context io(static_cast<int>(threads));
  tcp::acceptor acceptor(asio::make_strand(io));
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                               static_cast<unsigned short>(port));
  beast::error_code error;
  static_cast<void>(acceptor.open(endpoint.protocol(), error));
  if (!error) static_cast<void>(acceptor.set_option(tcp::acceptor::reuse_address(true), error));
  if (!error) static_cast<void>(acceptor.bind(endpoint, error));
  if (!error) static_cast<void>(acceptor.listen(asio::socket_base::max_listen_connections, error));
  if (error) {
    std::cerr << "disk_serve: cannot listen on 127.0.0.1:" << port << ": " << error.message()
              << '\n';
    return 1;
  }
  std::cout << "listening on http://127.0.0.1:" << acceptor.local_endpoint(error).port() << "/"
            << std::endl;
  accept(io, acceptor, root);
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : pool) t.join();
  return 0;
}
